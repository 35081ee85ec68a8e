// Host objects: a 24-byte header followed by the instance data of the object's class
// (zero-filled at creation). The reference count starts at one, for the creator; the class's
// constructor runs at creation and its destructor when the last reference goes, before the
// memory is freed. Live objects are counted by class name for the leak checks. The header's
// third word (offset 8) belongs to the object's class: host arrays keep their element storage
// pointer there, where the plug-in reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "host/Handles.h"

extern "C" {
struct HostObject {
  const host::Class *objectClass;  // offset 0
  std::int32_t references;         // offset 4
  void *classWord;                 // offset 8: the class's own word (arrays: element storage)
  std::uint32_t magic;             // offset 12: kObjectMagic while alive
  std::uint32_t reserved[2];       // offsets 16 to 23
};
}

namespace host {

constexpr std::uint32_t kInstanceDataOffset = 24;
constexpr std::uint32_t kObjectMagic = 0x4F424A31;  // "OBJ1"
static_assert(sizeof(HostObject) == kInstanceDataOffset, "object header is 24 bytes");
static_assert(offsetof(HostObject, classWord) == 8, "arrays keep their element storage in the third word");

// A new object of the class, carrying one reference for the caller. Runs the constructor.
HostObject *newObject(const Class &objectClass);

// One reference more or less; nil is ignored. The last unlock runs the destructor and frees.
// A pointer that is not a live object aborts with a message (a host bug, not a user error).
void lockObject(HostObject *object);
void unlockObject(HostObject *object);

std::int32_t referenceCount(const HostObject *object);
const Class &classOf(const HostObject *object);
void *instanceData(HostObject *object);
template <class T>
T *instanceData(HostObject *object) {
  return static_cast<T *>(instanceData(object));
}

// Whether the object is an instance of the class or of a class derived from it.
bool isInstanceOf(const HostObject *object, const Class &objectClass);

// Objects alive now, by class name (classes with none alive are left out), and in total.
std::map<std::string, long> liveObjectsByClass();
long liveObjectCount();

// Owns one reference to a host object (or nil): retains on copy, releases when destroyed.
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(HostObject *object, Ownership ownership);
  ObjectRef(const ObjectRef &other);
  ObjectRef(ObjectRef &&other) noexcept;
  ObjectRef &operator=(ObjectRef other) noexcept;
  ~ObjectRef();

  HostObject *get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  HostObject *release();  // hands the reference to the caller
  void reset();

 private:
  HostObject *object_ = nullptr;
};

}  // namespace host
