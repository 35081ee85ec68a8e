// MemoryBlocks: the host class "MemoryBlock" and the entries "newMemoryBlock",
// "memoryBlockGetPtr" and "memoryBlockGetSize". A block owns its buffer (freed by the class's
// destructor); a zero-sized block still has a one-byte buffer, so its address is never null.

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/Class.h"
#include "host/Entries.h"
#include "host/Host.h"
#include "host/MemoryBlock.h"
#include "host/String.h"

namespace host {
namespace {

struct BlockData {
  unsigned char *bytes;  // owned; at least one byte
  std::uint32_t size;
  bool sizeUnknown;      // made from a Ptr: the size reads as -1 (the bytes stay)
};

BlockData *blockData(HostObject *object) { return instanceData<BlockData>(object); }

bool withinLimit(std::int32_t size) {
  const Host *host = Host::current();
  return size >= 0 && (host == nullptr || static_cast<std::size_t>(size) <= host->config().allocationLimit);
}

// Replaces the block's buffer with `size` zero bytes; false (block left empty) when memory
// runs out or the size is refused. The buffer there is resized rather than freed and made
// anew, so a new block's one-byte buffer usually becomes its sized one in place.
bool allocate(HostObject *block, std::int32_t size) {
  BlockData *data = blockData(block);
  data->size = 0;
  data->sizeUnknown = false;
  const std::size_t bytes = size > 0 ? static_cast<std::size_t>(size) : 1;
  void *resized = withinLimit(size) ? std::realloc(data->bytes, bytes) : nullptr;
  if (resized == nullptr) {
    std::free(data->bytes);
    data->bytes = nullptr;
    return false;
  }
  std::memset(resized, 0, bytes);
  data->bytes = static_cast<unsigned char *>(resized);
  data->size = static_cast<std::uint32_t>(size);
  return true;
}

// A block made as a plain instance ("PluginNewInstance") starts with zero bytes.
void initBlock(HostObject *block) { allocate(block, 0); }

void destroyBlock(HostObject *block) {
  std::free(blockData(block)->bytes);
  blockData(block)->bytes = nullptr;
}

// Members as host programs see them.
void constructBlock(HostObject *self, std::int32_t bytes) { allocate(self, bytes); }

// The size as the host reports it: -1 for a block whose size it does not know.
std::int32_t reportedSize(HostObject *block) {
  return blockData(block)->sizeUnknown ? -1 : static_cast<std::int32_t>(blockData(block)->size);
}

std::int32_t blockSize(HostObject *self, std::uint32_t /*parameter*/) { return reportedSize(self); }

// The bytes from offset for length bytes as a new string of undeclared encoding; the range
// is cut to the block, so a range outside it gives the empty string.
HostString *blockStringValue(HostObject *self, std::int32_t offset, std::int32_t length) {
  std::string_view bytes = memoryBlockBytes(self);
  bool inside = offset >= 0 && length >= 0 && static_cast<std::size_t>(offset) <= bytes.size();
  return newString(inside ? bytes.substr(offset, length) : std::string_view(), kEncodingUndeclared);
}

ClassSpec memoryBlockClass() {
  ClassSpec spec;
  spec.name = "MemoryBlock";
  spec.dataSize = sizeof(BlockData);
  spec.constructor = initBlock;
  spec.destructor = destroyBlock;
  spec.methods = {
      {"Constructor(bytes as Integer)",                                  constructBlock},
      {"StringValue(offset as Integer, length as Integer) as String",    blockStringValue},
  };
  spec.properties = {
      {"Size", "Integer", blockSize, static_cast<void *>(nullptr)},
  };
  return spec;
}
HOST_CLASS(memoryBlockClass);

const Class &blockClass() {
  static const Class *found = findHostClass("MemoryBlock");
  return *found;
}

}  // namespace

HostObject *newMemoryBlock(std::int32_t size) {
  if (!withinLimit(size)) return nullptr;
  HostObject *block = newObject(blockClass());
  if (block != nullptr && !allocate(block, size)) {
    unlockObject(block);
    return nullptr;
  }
  return block;
}

ObjectRef makeMemoryBlock(std::string_view bytes) {
  ObjectRef block(newMemoryBlock(static_cast<std::int32_t>(bytes.size())), Ownership::Adopt);
  if (!block) throw std::bad_alloc();
  if (!bytes.empty()) std::memcpy(blockData(block.get())->bytes, bytes.data(), bytes.size());
  return block;
}

Value memoryBlockValue(std::string_view bytes) {
  return Value::object(makeMemoryBlock(bytes).release(), Ownership::Adopt);
}

Value memoryBlockOfUnknownSizeValue(std::string_view bytes) {
  ObjectRef block = makeMemoryBlock(bytes);
  blockData(block.get())->sizeUnknown = true;
  return Value::object(block.release(), Ownership::Adopt);
}

bool isMemoryBlock(const HostObject *object) { return isInstanceOf(object, blockClass()); }

std::string_view memoryBlockBytes(HostObject *object) {
  if (!isMemoryBlock(object) || blockData(object)->bytes == nullptr) return {};
  return {reinterpret_cast<const char *>(blockData(object)->bytes), blockData(object)->size};
}

namespace {

// Entries: blocks passed in are borrowed; a new block carries one reference for the caller.

HostObject *entryNewMemoryBlock(std::int32_t size) { return newMemoryBlock(size); }

void *entryMemoryBlockGetPtr(HostObject *block) {
  return isMemoryBlock(block) ? blockData(block)->bytes : nullptr;
}

std::int32_t entryMemoryBlockGetSize(HostObject *block) {
  return isMemoryBlock(block) ? reportedSize(block) : 0;
}

HOST_ENTRY("newMemoryBlock",     entryNewMemoryBlock);
HOST_ENTRY("memoryBlockGetPtr",  entryMemoryBlockGetPtr);
HOST_ENTRY("memoryBlockGetSize", entryMemoryBlockGetSize);

}  // namespace
}  // namespace host
