// Member entries: properties read and written by name, methods looked up by declaration.
// Every failure (no such member, a member of another type, a call that throws) is a false or
// null answer to the plug-in, never an exception across the entry.

#include <exception>
#include <initializer_list>

#include "call_types.h"
#include "host/Call.h"
#include "host/Class.h"
#include "host/Entries.h"
#include "host/Host.h"
#include "host/Object.h"
#include "host/Properties.h"
#include "host/String.h"

namespace host {
namespace {

// A property, or a value member (no parameter list) usable for reading or for assigning,
// with its declared type.
struct ValueMember {
  const PropertyInfo *property = nullptr;
  const MethodInfo *method = nullptr;
  bool array = false;
  const TypeInfo *type = nullptr;
};

std::optional<ValueMember> findValueMember(const HostObject *object, std::string_view name, bool assigning) {
  if (object == nullptr) return std::nullopt;
  const Class &objectClass = classOf(object);
  if (const PropertyInfo *property = objectClass.findProperty(name)) {
    return ValueMember{property, nullptr, false, &propertyType(*property)};
  }
  for (const MethodInfo *method : objectClass.findMethods(name)) {
    const Declaration &d = method->declaration;
    bool valueMember = !d.hasParameterList && d.parameters.empty() && !d.result.empty();
    if (valueMember && (!assigning || method->setter != nullptr)) return ValueMember{nullptr, method, d.result.array, &resultTypeOf(d)};
  }
  return std::nullopt;
}

bool hasKind(const ValueMember &member, std::initializer_list<Kind> kinds) {
  if (member.array) return false;
  const TypeInfo &info = *member.type;
  if (info.abi == Abi::Pointer && info.kind == Kind::Integer) return false;  // "ptr"
  for (Kind kind : kinds) {
    if (info.kind == kind) return true;
  }
  return false;
}

// Reads or writes the member; a call that throws is a failure, never an exception across an
// entry.
std::optional<Value> readMember(const ValueMember &member, HostObject *object) {
  try {
    if (member.property != nullptr) return readProperty(*member.property, object);
    return callDeclared(member.method->function, member.method->declaration, object, {});
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

bool writeMember(const ValueMember &member, HostObject *object, const Value &value) {
  try {
    if (member.property != nullptr) writeProperty(*member.property, object, value);
    else callSetter(member.method->setter, member.method->declaration, object, {}, value);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

// Reads the named member if its declared type is one of `kinds`.
std::optional<Value> readTyped(HostObject *object, const char *name, std::initializer_list<Kind> kinds) {
  if (name == nullptr) return std::nullopt;
  std::optional<ValueMember> member = findValueMember(object, name, false);
  if (!member || !hasKind(*member, kinds)) return std::nullopt;
  return readMember(*member, object);
}

bool writeTyped(HostObject *object, const char *name, std::initializer_list<Kind> kinds, const Value &value) {
  if (name == nullptr) return false;
  std::optional<ValueMember> member = findValueMember(object, name, true);
  return member && hasKind(*member, kinds) && writeMember(*member, object, value);
}

}  // namespace

std::optional<Value> propertyValue(HostObject *object, std::string_view name) {
  std::optional<ValueMember> member = findValueMember(object, name, false);
  return member ? readMember(*member, object) : std::nullopt;
}

bool assignProperty(HostObject *object, std::string_view name, const Value &value) {
  std::optional<ValueMember> member = findValueMember(object, name, true);
  return member && writeMember(*member, object, value);
}

namespace {
struct MethodLookups {
  long count = 0;
};
}  // namespace

long objectMethodLookups() { return Host::get().state<MethodLookups>().count; }

void *objectMethodAddress(const HostObject *object, std::string_view declaration) {
  if (object == nullptr) return nullptr;
  const MethodInfo *method = classOf(object).findMethodByDeclaration(declaration);
  return method != nullptr ? method->function : nullptr;
}

namespace {

// Entries. Objects and strings passed in are borrowed; a string read carries one reference
// for the caller; a string written is locked by the property, not taken over.

template <class T, class Read>
bool getEntry(HostObject *object, const char *name, T *out, std::initializer_list<Kind> kinds, Read read) {
  if (out == nullptr) return false;
  std::optional<Value> value = readTyped(object, name, kinds);
  if (!value) return false;
  *out = read(*value);
  return true;
}

// How a property offered to a direct read or write fared.
enum class Direct { kDone, kDeclined, kFailed };

// Offers the object's property of that name to access (a direct Int32 read or write, which
// gives false for a property of another kind): kDeclined when there is no such property or
// access declines it, and the general way then decides; kFailed when access threw.
template <class Access>
Direct directly(HostObject *object, const char *name, Access access) {
  if (object == nullptr || name == nullptr) return Direct::kDeclined;
  const PropertyInfo *property = classOf(object).findProperty(name);
  if (property == nullptr) return Direct::kDeclined;
  try {
    return access(*property) ? Direct::kDone : Direct::kDeclined;
  } catch (const std::exception &) {
    return Direct::kFailed;
  }
}

// A property whose own getter gives an Int32 is read directly (a Dictionary's Count); every
// other member goes the general way.
bool entryGetInt(HostObject *object, const char *name, std::int32_t *out) {
  if (out != nullptr) {
    Direct read = directly(object, name, [&](const PropertyInfo &p) { return readInt32Property(p, object, out); });
    if (read != Direct::kDeclined) return read == Direct::kDone;
  }
  return getEntry(object, name, out, {Kind::Integer, Kind::Color}, [](const Value &v) { return v.asInteger(); });
}
bool entryGetInt64(HostObject *object, const char *name, std::int64_t *out) {
  return getEntry(object, name, out, {Kind::Int64, Kind::Integer}, [](const Value &v) { return v.asInt64(); });
}
bool entryGetSingle(HostObject *object, const char *name, float *out) {
  return getEntry(object, name, out, {Kind::Single}, [](const Value &v) { return v.asSingle(); });
}
bool entryGetDouble(HostObject *object, const char *name, double *out) {
  return getEntry(object, name, out, {Kind::Double, Kind::Single}, [](const Value &v) { return v.asDouble(); });
}
bool entryGetString(HostObject *object, const char *name, HostString **out) {
  return getEntry(object, name, out, {Kind::String}, [](Value v) { return v.releaseString(); });
}

// A property whose own setter takes an Int32 is written directly (the common case: a Date's
// fields); every other member goes the general way.
bool entrySetInt(HostObject *object, const char *name, std::int32_t value) {
  Direct write = directly(object, name, [&](const PropertyInfo &p) { return writeInt32Property(p, object, value); });
  if (write != Direct::kDeclined) return write == Direct::kDone;
  return writeTyped(object, name, {Kind::Integer, Kind::Int64, Kind::Color}, Value::integer(value));
}
bool entrySetString(HostObject *object, const char *name, HostString *value) {
  return writeTyped(object, name, {Kind::String}, Value::string(value, Ownership::Retain));
}

void *entryLoadObjectMethod(HostObject *object, const char *declaration) {
  ++Host::get().state<MethodLookups>().count;
  return declaration != nullptr ? objectMethodAddress(object, declaration) : nullptr;
}

// The first argument names no module in this host; global methods are found by declaration.
void *entryLoadGlobalMethod(const void * /*module*/, const char *declaration) {
  return declaration != nullptr ? findGlobalMethod(declaration) : nullptr;
}

HOST_ENTRY("REALGetPropValueInt",    entryGetInt);
HOST_ENTRY("REALGetPropValueInt64",  entryGetInt64);
HOST_ENTRY("REALGetPropValueSingle", entryGetSingle);
HOST_ENTRY("REALGetPropValueDouble", entryGetDouble);
HOST_ENTRY("REALGetPropValueString", entryGetString);
HOST_ENTRY("REALSetPropValueInt",    entrySetInt);
HOST_ENTRY("REALSetPropValueString", entrySetString);
HOST_ENTRY("REALLoadObjectMethod",   entryLoadObjectMethod);
HOST_ENTRY("REALLoadGlobalMethod",   entryLoadGlobalMethod);

}  // namespace
}  // namespace host
