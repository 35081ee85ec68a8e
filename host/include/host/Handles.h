// Opaque handle types of the stand-in host, shared by every file of the host and its users.
//
// HostObject is any host object (plug-in class instances, MemoryBlocks, arrays, Dictionaries,
// Variants, exceptions…): a 24-byte header followed by the instance data (host/Object.h).
// HostString is a host string record; its layout belongs to the strings file (host/String.h).
// The plug-in sees both only as pointers to opaque structs.
#pragma once

extern "C" {
struct HostObject;
struct HostString;
}

namespace host {

class Class;
class Host;
class Value;

// Whether a wrap adds a reference (Retain) or takes over the one the caller holds (Adopt).
enum class Ownership { Adopt, Retain };

}  // namespace host
