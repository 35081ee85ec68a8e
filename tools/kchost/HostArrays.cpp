// Host arrays for kchost: array literals become host arrays of a declared element type, and
// arrays read back as their elements.
#include "HostValues.h"

#include <stdexcept>

#include "host/Array.h"
#include "host/Declaration.h"
#include "host/Host.h"
#include "host/Object.h"

namespace kchost {
namespace {

// Whether a value may be an element of an array of objects of the named type: nil, or an
// instance of that class (any object for "object" and "variant").
bool fitsObjectArray(const host::Value &value, const std::string &elementType) {
  if (value.isNil()) return true;
  if (value.kind() != host::Kind::Object) return false;
  if (host::equalsIgnoreCase(elementType, "object") || host::equalsIgnoreCase(elementType, "variant")) return true;
  const host::Class *wanted = host::Host::get().findClass(elementType);
  return wanted != nullptr && host::isInstanceOf(value.objectHandle(), *wanted);
}

}  // namespace

bool isArray(const host::Value &value) {
  return value.kind() == host::Kind::Object && host::arrayKind(value.objectHandle()).has_value();
}

std::vector<host::Value> arrayElements(const host::Value &value) {
  if (!isArray(value)) return {};
  std::vector<host::Value> elements = host::arrayElements(value.objectHandle());
  bool strings = host::arrayKind(value.objectHandle()) == host::ArrayKind::String;
  for (host::Value &element : elements) {
    element = unwrapVariant(std::move(element));
    if (strings && element.isNil()) element = makeString("");  // a String is never nil
  }
  return elements;
}

// A nil typed with `as` fits only an array of that type (or of a class it derives from).
bool typedNilFits(const host::Value &value, const std::string &elementType) {
  if (!value.isNil() || value.typeHint().empty()) return true;
  if (host::equalsIgnoreCase(value.typeHint(), elementType)) return true;
  const host::Class *hinted = host::Host::get().findClass(value.typeHint());
  const host::Class *wanted = host::Host::get().findClass(elementType);
  return hinted && wanted && hinted->isKindOf(*wanted);
}

host::Value makeArray(const std::string &elementType, const std::vector<host::Value> &values) {
  host::ArrayKind kind = host::arrayKindForElementType(elementType);
  std::vector<host::Value> elements;
  for (const host::Value &value : values) {
    bool fits = typedNilFits(value, elementType) &&
                (kind != host::ArrayKind::Object || fitsObjectArray(value, elementType));
    if (!fits) throw ScriptError(value.describe() + " cannot be an element of " + elementType + "()");
    elements.push_back(value.isNil() ? host::Value() : value);
  }
  try {
    return host::arrayValue(kind, elements);
  } catch (const std::logic_error &) {
    std::string kinds;
    for (const host::Value &value : values) kinds += (kinds.empty() ? "" : ", ") + value.describe();
    throw ScriptError("[" + kinds + "] cannot be an array of " + elementType);
  }
}

// The element type of an array literal without a declaration to go by: the kind all its
// elements share (Integer widening to Int64 or Double), objects when they are objects or nil.
std::string inferElementType(const std::vector<host::Value> &values) {
  static const struct {
    host::Kind kind;
    const char *type;
  } kTypes[] = {
      {host::Kind::String,  "string"},
      {host::Kind::Boolean, "boolean"},
      {host::Kind::Single,  "single"},
  };
  if (values.empty()) return "object";
  bool allObjects = true, allIntegers = true, anyInt64 = false, allNumbers = true;
  for (const host::Value &value : values) {
    host::Kind kind = value.kind();
    allObjects &= kind == host::Kind::Object || kind == host::Kind::Nil;
    allIntegers &= kind == host::Kind::Integer || kind == host::Kind::Int64;
    anyInt64 |= kind == host::Kind::Int64;
    allNumbers &= isNumber(value);
  }
  if (allObjects) return "object";
  if (allIntegers) return anyInt64 ? "int64" : "integer";
  for (const auto &row : kTypes) {
    bool all = true;
    for (const host::Value &value : values) all &= value.kind() == row.kind;
    if (all) return row.type;
  }
  if (allNumbers) return "double";
  throw ScriptError("the elements of an array literal must be of one kind");
}

void resizeArray(const host::Value &array, std::int64_t upperBound) {
  if (upperBound < -1 || upperBound > 1000000) throw ScriptError("an array bound of " + std::to_string(upperBound) + " is out of range");
  HostObject *handle = array.objectHandle();
  std::optional<host::ArrayKind> kind = host::arrayKind(handle);
  host::Value zero;
  switch (*kind) {
    case host::ArrayKind::Integer: zero = host::Value::integer(0); break;
    case host::ArrayKind::Single:  zero = host::Value::single(0); break;
    case host::ArrayKind::Double:  zero = host::Value::real(0); break;
    case host::ArrayKind::Boolean: zero = host::Value::boolean(false); break;
    case host::ArrayKind::Int64:   zero = host::Value::int64(0); break;
    default: break;  // objects and strings: nil
  }
  while (host::arrayUBound(handle) > upperBound) host::removeArrayElement(handle, host::arrayUBound(handle));
  while (host::arrayUBound(handle) < upperBound)
    if (!host::insertArrayElement(handle, host::arrayUBound(handle) + 1, zero))
      throw ScriptError("the host could not grow the array to " + std::to_string(upperBound + 1) + " elements");
}

}  // namespace kchost
