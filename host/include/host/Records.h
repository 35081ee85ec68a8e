// The host's views of the definition records a plug-in registers. Every field is one 32-bit
// machine word: a pointer or an unsigned count or flag. The plug-in owns the records; the host
// keeps pointers into them for as long as the plug-in is loaded and writes only the class
// data offset word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// A getter or setter word holding all ones: the host reads and writes the value itself in the
// instance data at the property's parameter offset.
inline void *const kStandardAccessor = reinterpret_cast<void *>(~std::uintptr_t{0});

struct MethodRecord {
  void *function;
  void *setter;             // null: read-only or an ordinary method
  const char *declaration;  // host-language syntax
  std::uint32_t flags;
};

struct PropertyRecord {
  std::uint32_t reserved0;
  const char *name;
  const char *type;  // "Integer", "Boolean", …
  std::uint32_t flags;
  void *getter;      // kStandardAccessor: standard access
  void *setter;
  std::uint32_t parameter;  // instance data offset for standard access; passed to accessors
  std::uint32_t reserved[3];
};

struct ConstantRecord {
  const char *declaration;  // "Name = 5" or "Name = \"genp\""
  std::uint32_t reserved[2];
};

struct ModuleRecord {
  std::uint32_t version;
  const char *name;
  MethodRecord *methods;
  std::uint32_t methodCount;
  ConstantRecord *constants;
  std::uint32_t constantCount;
  PropertyRecord *properties;
  std::uint32_t propertyCount;
  std::uint32_t reserved[4];
};

struct ClassRecord {
  std::uint32_t version;
  const char *name;
  std::uint32_t reserved2;
  std::uint32_t dataSize;    // bytes of instance data
  std::uint32_t dataOffset;  // written by the host at registration: 24
  void *constructor;         // void (*)(object), or null
  void *destructor;          // void (*)(object), or null
  PropertyRecord *properties;
  std::uint32_t propertyCount;
  MethodRecord *methods;
  std::uint32_t methodCount;
  std::uint32_t reserved11[7];
  ConstantRecord *constants;
  std::uint32_t constantCount;
  std::uint32_t flags;
  std::uint32_t reserved21[4];
};

static_assert(sizeof(void *) == 4, "the record layouts are 32-bit layouts");
static_assert(sizeof(MethodRecord) == 4 * 4);
static_assert(sizeof(PropertyRecord) == 10 * 4);
static_assert(offsetof(PropertyRecord, getter) == 16 && offsetof(PropertyRecord, parameter) == 24);
static_assert(sizeof(ConstantRecord) == 3 * 4);
static_assert(sizeof(ModuleRecord) == 12 * 4);
static_assert(offsetof(ModuleRecord, properties) == 24);
static_assert(sizeof(ClassRecord) == 25 * 4);
static_assert(offsetof(ClassRecord, dataSize) == 12 && offsetof(ClassRecord, dataOffset) == 16);
static_assert(offsetof(ClassRecord, methods) == 36 && offsetof(ClassRecord, constants) == 72);
static_assert(offsetof(ClassRecord, flags) == 80);

}  // namespace host
