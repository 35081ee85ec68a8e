// MemoryBlocks: host objects of the class "MemoryBlock" owning a zero-filled byte buffer.
//
// "newMemoryBlock" (size → new block, one reference for the caller) refuses sizes below 0 and
// above the host's allocation limit (HostConfig::allocationLimit), so tests can make it fail.
// "memoryBlockGetPtr" and "memoryBlockGetSize" read a block; the class's method
// "Constructor(bytes as Integer)" (what the plug-in looks up to recognise a block) gives the
// block a new zero-filled buffer of that size.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/Handles.h"
#include "host/Object.h"
#include "host/Value.h"

namespace host {

// A new block of `size` zero bytes, one reference for the caller; null for a negative size,
// one above the current host's allocation limit, or when memory runs out.
HostObject *newMemoryBlock(std::int32_t size);
// A new block holding a copy of the bytes (throws std::bad_alloc when it cannot be made).
ObjectRef makeMemoryBlock(std::string_view bytes);
Value memoryBlockValue(std::string_view bytes);
// A block holding a copy of the bytes whose size the host does not know, as a block made
// from a Ptr: "memoryBlockGetSize" and Size give -1 (throws std::bad_alloc like the above).
Value memoryBlockOfUnknownSizeValue(std::string_view bytes);

bool isMemoryBlock(const HostObject *object);
// The block's bytes (valid while it lives and is not reconstructed); empty for nil or for an
// object that is not a block.
std::string_view memoryBlockBytes(HostObject *object);

}  // namespace host
