// Host objects: creation, reference counting, destruction, live counts, and the object
// entries the plug-in resolves ("REALLockObject", "PluginNewInstance", …).

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "host/Class.h"
#include "host/Entries.h"
#include "host/Host.h"
#include "host/Object.h"

namespace host {
namespace {

// Live objects by class name. A class keeps its entry when its count falls to zero, so that
// making and releasing objects one after another does not insert and erase an entry each time.
std::map<std::string, long> &liveTable() {
  static std::map<std::string, long> table;
  return table;
}

void requireLive(const HostObject *object, const char *operation) {
  if (object->magic != kObjectMagic || object->references <= 0) {
    std::fprintf(stderr, "host: %s of %p, which is not a live host object\n", operation,
                 static_cast<const void *>(object));
    std::abort();
  }
}

constexpr int kDeepestLineage = 32;  // a longer chain of superclasses is cut there

// The class and its superclasses, the class itself first: each found once, in a fixed buffer.
struct Lineage {
  const Class *classes[kDeepestLineage];
  int depth = 0;

  explicit Lineage(const Class &objectClass) {
    for (const Class *c = &objectClass; c != nullptr && depth < kDeepestLineage; c = c->superclass()) {
      classes[depth++] = c;
    }
  }
};

// Runs the destructors, the class itself first, and frees the object; allocates nothing, so
// that releasing an object always succeeds.
void destroy(HostObject *object) {
  int depth = 0;
  for (const Class *c = object->objectClass; c != nullptr && depth < kDeepestLineage; c = c->superclass(), ++depth) {
    if (c->destructor() != nullptr) c->destructor()(object);
  }
  if (long *live = object->objectClass->liveCounter()) {
    --*live;
  } else {
    auto found = liveTable().find(object->objectClass->name());
    if (found != liveTable().end()) --found->second;
  }
  object->magic = 0;
  std::free(object);
}

// Objects whose last reference went while other objects were being destroyed: they are
// destroyed in turn by the outermost release, so that a long chain (an array holding an
// array holding …) is freed in a loop instead of one nested destructor call a link.
// The list is made in static storage and never destroyed: reaching it allocates nothing, so
// a release never throws, and objects released during the process's exit still find it.
std::vector<HostObject *> &doomed() {
  alignas(std::vector<HostObject *>) static unsigned char room[sizeof(std::vector<HostObject *>)];
  static auto *waiting = new (room) std::vector<HostObject *>;
  return *waiting;
}
bool gDestroying = false;

void release(HostObject *object) {
  if (gDestroying) {
    try {
      doomed().push_back(object);
      return;
    } catch (const std::bad_alloc &) {  // no room to wait: destroyed now, nested
    }
    return destroy(object);
  }
  gDestroying = true;
  destroy(object);
  while (!doomed().empty()) {
    HostObject *next = doomed().back();
    doomed().pop_back();
    destroy(next);
  }
  gDestroying = false;
}

}  // namespace

// What may run out of memory (the live count's entry) comes before the object exists, so a
// failure leaves no object behind (at most its class's entry, at zero). A constructor that
// throws (a host class's own, out of memory) takes the object with it: the destructors of the
// classes already constructed run, the object is freed, and the exception goes on.
HostObject *newObject(const Class &objectClass) {
  const Lineage chain(objectClass);
  if (objectClass.liveCounter() == nullptr) objectClass.setLiveCounter(&liveTable()[objectClass.name()]);
  long &live = *objectClass.liveCounter();
  void *memory = std::calloc(1, kInstanceDataOffset + objectClass.dataSize());
  if (memory == nullptr) return nullptr;
  auto *object = static_cast<HostObject *>(memory);
  object->objectClass = &objectClass;
  object->references = 1;
  object->magic = kObjectMagic;
  ++live;
  int i = chain.depth - 1;
  try {
    for (; i >= 0; --i) {
      if (chain.classes[i]->constructor() != nullptr) chain.classes[i]->constructor()(object);
    }
  } catch (...) {
    for (int built = i + 1; built < chain.depth; ++built) {
      if (chain.classes[built]->destructor() != nullptr) chain.classes[built]->destructor()(object);
    }
    --live;
    object->magic = 0;
    std::free(object);
    throw;
  }
  return object;
}

void lockObject(HostObject *object) {
  if (object == nullptr) return;
  requireLive(object, "lock");
  ++object->references;
}

void unlockObject(HostObject *object) {
  if (object == nullptr) return;
  requireLive(object, "unlock");
  if (--object->references == 0) release(object);
}

std::int32_t referenceCount(const HostObject *object) { return object->references; }

const Class &classOf(const HostObject *object) { return *object->objectClass; }

void *instanceData(HostObject *object) {
  return reinterpret_cast<unsigned char *>(object) + kInstanceDataOffset;
}

bool isInstanceOf(const HostObject *object, const Class &objectClass) {
  return object != nullptr && object->objectClass->isKindOf(objectClass);
}

std::map<std::string, long> liveObjectsByClass() {
  std::map<std::string, long> alive;
  for (const auto &entry : liveTable()) {
    if (entry.second != 0) alive.insert(alive.end(), entry);
  }
  return alive;
}

long liveObjectCount() {
  long total = 0;
  for (const auto &entry : liveTable()) total += entry.second;
  return total;
}

ObjectRef::ObjectRef(HostObject *object, Ownership ownership) : object_(object) {
  if (ownership == Ownership::Retain) lockObject(object_);
}
ObjectRef::ObjectRef(const ObjectRef &other) : object_(other.object_) { lockObject(object_); }
ObjectRef::ObjectRef(ObjectRef &&other) noexcept : object_(other.release()) {}
ObjectRef &ObjectRef::operator=(ObjectRef other) noexcept {
  std::swap(object_, other.object_);
  return *this;
}
ObjectRef::~ObjectRef() { reset(); }

HostObject *ObjectRef::release() {
  HostObject *object = object_;
  object_ = nullptr;
  return object;
}

void ObjectRef::reset() { unlockObject(release()); }

namespace {

// Entries. Handles in, handles out; a new instance carries one reference for the caller.

void entryLockObject(HostObject *object) { lockObject(object); }
void entryUnlockObject(HostObject *object) { unlockObject(object); }

HostObject *entryNewInstance(const char *className) {
  const Class *found = className ? Host::get().findClass(className) : nullptr;
  return found != nullptr ? newObject(*found) : nullptr;
}

const void *entryObjectType(const char *className) {
  return className ? Host::get().findClass(className) : nullptr;
}

bool entryObjectIsa(HostObject *object, const void *classRef) {
  if (object == nullptr || classRef == nullptr) return false;
  requireLive(object, "class test");
  return isInstanceOf(object, *static_cast<const Class *>(classRef));
}

HOST_ENTRY("REALLockObject", entryLockObject);
HOST_ENTRY("REALUnlockObject", entryUnlockObject);
HOST_ENTRY("PluginNewInstance", entryNewInstance);
HOST_ENTRY("pluginObjectType", entryObjectType);
HOST_ENTRY("RuntimeObjectIsa", entryObjectIsa);

}  // namespace
}  // namespace host
