// The host language's conversions for kchost: what a value becomes when it is stored into a
// variable or parameter declared with a type, and what such a variable starts with.
#include "HostValues.h"

#include <cctype>
#include <climits>
#include <cmath>

#include "host/Array.h"
#include "host/Declaration.h"
#include "host/Host.h"
#include "host/Object.h"

namespace kchost {
namespace {

// Type names are matched without regard to case against a fixed table, then against the host's
// classes, and the group found decides both how a stored value is converted and what a declaration
// starts with. Whole-number and Single targets get their range rules from wholeNumber and
// singleNumber; object targets go through toObject, which checks class membership. A value that
// does not fit ends in a ScriptError, so the caller never gets a half-converted one. Nothing is
// kept between calls but the constant table.
[[noreturn]] void fail(const std::string &message) { throw ScriptError(message); }

enum class TypeGroup { Any, Integer, Int64, Double, Single, String, Boolean, Color, Object, Class };

// The host's scalar types by name, lower case.
static const struct {
  const char *name;
  TypeGroup group;
} kScalarTypes[] = {
    {"variant", TypeGroup::Any},     {"integer", TypeGroup::Integer}, {"int32", TypeGroup::Integer},
    {"uint32", TypeGroup::Integer},  {"int16", TypeGroup::Integer},   {"uint16", TypeGroup::Integer},
    {"int8", TypeGroup::Integer},    {"uint8", TypeGroup::Integer},   {"byte", TypeGroup::Integer},
    {"short", TypeGroup::Integer},   {"int64", TypeGroup::Int64},     {"uint64", TypeGroup::Int64},
    {"double", TypeGroup::Double},   {"single", TypeGroup::Single},   {"string", TypeGroup::String},
    {"text", TypeGroup::String},     {"boolean", TypeGroup::Boolean}, {"color", TypeGroup::Color},
    {"object", TypeGroup::Object},
};

// An empty type counts as Any, and the table is searched before the host, so a scalar name wins
// over a class of the same name. Class is returned only after findClass has found the type;
// toObject relies on that.
TypeGroup groupOf(const std::string &type) {
  if (type.empty()) return TypeGroup::Any;
  std::string name = lowerCase(type);
  for (const auto &row : kScalarTypes)
    if (name == row.name) return row.group;
  if (!host::Host::get().findClass(type)) fail("unknown type " + type);
  return TypeGroup::Class;
}

bool isReal(const host::Value &v) { return v.kind() == host::Kind::Double || v.kind() == host::Kind::Single; }

// A value the declared type cannot hold: the host raises TypeMismatchException.
[[noreturn]] void mismatch(const host::Value &value, const std::string &type, const std::string &what) {
  throw HostException(makeException("TypeMismatchException", "cannot assign " + value.describe() + " to " + what +
                                                                  ", declared as " + type));
}

// The whole-number types narrower than 64 bits, which keep the low bits of what they are
// given (Dim u As UInt32 = -1 holds 4294967295, Dim b As Int8 = 200 holds -56).
static const struct {
  const char *name;
  int bits;
  bool isSigned;
} kWidths[] = {
    {"integer", 32, true}, {"int32", 32, true},  {"uint32", 32, false}, {"int16", 16, true},
    {"short", 16, true},   {"uint16", 16, false}, {"int8", 8, true},     {"uint8", 8, false},
    {"byte", 8, false},
};

host::Value wrappedInteger(const std::string &type, const host::Value &value) {
  std::int64_t raw = wholeNumber(value, 64, type);
  std::string name = lowerCase(type);
  for (const auto &row : kWidths) {
    if (name != row.name) continue;
    std::uint64_t mask = (std::uint64_t{1} << row.bits) - 1, bits = static_cast<std::uint64_t>(raw) & mask;
    std::int64_t wrapped = static_cast<std::int64_t>(bits);
    if (row.isSigned && (bits >> (row.bits - 1)) != 0) wrapped -= static_cast<std::int64_t>(std::uint64_t{1} << row.bits);
    if (wrapped > INT32_MAX) return host::Value::int64(wrapped);
    return host::Value::integer(static_cast<std::int32_t>(wrapped));
  }
  return host::Value::integer(static_cast<std::int32_t>(wholeNumber(value, 32, type)));
}

host::Value toObject(host::Value value, const std::string &type, TypeGroup group, const std::string &what) {
  // A nil is accepted whatever class it was declared with: its old hint is replaced by the
  // declared type, or dropped for Object. Overload choice in the interpreter reads that hint.
  if (value.isNil()) return group == TypeGroup::Object ? host::Value() : host::Value::nil(type);
  // This has to precede the Object check below, which would refuse a String.
  if (group == TypeGroup::Class && host::equalsIgnoreCase(type, "memoryblock") && value.kind() == host::Kind::String)
    return makeMemoryBlock(stringBytes(value));  // the host converts a String into a MemoryBlock
  if (value.kind() != host::Kind::Object) mismatch(value, type, what);
  if (group == TypeGroup::Object) return value;
  // Only the Class group gets this far, and groupOf has already found the class, so the pointer is
  // used without a null test.
  const host::Class *wanted = host::Host::get().findClass(type);
  if (!host::isInstanceOf(value.objectHandle(), *wanted)) mismatch(value, type, what);
  return value;
}

}  // namespace

std::string lowerCase(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative arguments, which bytes above 127 are where char is
  // signed; hence the cast.
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool truthOf(const host::Value &value, const char *what) {
  if (value.kind() != host::Kind::Boolean) throw ScriptError(std::string(what) + " needs a boolean, not " + value.describe());
  return value.asBoolean();
}

std::int64_t wholeNumber(const host::Value &value, int bits, const std::string &type) {
  if (!isReal(value)) {
    std::uint64_t raw = static_cast<std::uint64_t>(value.asInt64());
    // The low 32 bits are sign-extended: 4294967295 becomes -1 and 4294967301 becomes 5. With any
    // other width all 64 bits are kept.
    return bits == 32 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(raw)) : static_cast<std::int64_t>(raw);
  }
  // The cut comes before the range check, so for 32 bits 2147483647.9 passes as 2147483647.
  double limit = std::ldexp(1.0, bits - 1), d = std::trunc(value.asDouble());
  // The upper limit is excluded because 2^63 is exact as a double but does not fit an int64.
  // Writing the test as a negation also refuses NaN, for which both comparisons are false; the
  // cast below is undefined for either.
  if (!(d >= -limit && d < limit)) fail("cannot use " + value.describe() + " as " + type + ": out of range");
  return static_cast<std::int64_t>(d);
}

float singleNumber(const host::Value &value, const std::string &type) {
  try {
    return value.asSingle();
  } catch (const std::range_error &) {
    fail("cannot use " + value.describe() + " as " + type + ": out of range");
  }
}

// Searches the table itself because groupOf throws for an unknown name, while this must answer
// false.
bool isScalarType(const std::string &type) {
  std::string name = lowerCase(type);
  for (const auto &row : kScalarTypes)
    if (name == row.name) return row.group != TypeGroup::Any && row.group != TypeGroup::Object;
  return false;
}

bool isObjectType(const std::string &type) {
  TypeGroup group = groupOf(type);
  return group == TypeGroup::Object || group == TypeGroup::Class || group == TypeGroup::Any;
}

host::Value convertForType(const std::string &type, bool array, host::Value value, const std::string &what) {
  if (array) {
    if (!value.isNil() && !isArray(value)) mismatch(value, type + "()", what);
    return value;
  }
  TypeGroup group = groupOf(type);
  bool number = isNumber(value);
  switch (group) {
    case TypeGroup::Any: return value;
    case TypeGroup::Integer:
      if (!number) mismatch(value, type, what);
      return wrappedInteger(type, value);
    case TypeGroup::Int64:
      if (!number) mismatch(value, type, what);
      return host::Value::int64(wholeNumber(value, 64, type));
    case TypeGroup::Double:
      if (!number) mismatch(value, type, what);
      return host::Value::real(value.asDouble());
    case TypeGroup::Single:
      if (!number) mismatch(value, type, what);
      return host::Value::single(singleNumber(value, type));
    case TypeGroup::Color:
      if (!number) mismatch(value, type, what);
      return host::Value::color(static_cast<std::uint32_t>(wholeNumber(value, 64, type)));
    case TypeGroup::String:
      if (value.isNil()) return makeString("");
      if (isMemoryBlock(value)) return makeString(memoryBlockBytes(value));  // the host converts it
      if (value.kind() != host::Kind::String) mismatch(value, type, what);
      return value;
    case TypeGroup::Boolean:
      if (value.kind() != host::Kind::Boolean) mismatch(value, type, what);
      return value;
    case TypeGroup::Object:
    case TypeGroup::Class: return toObject(std::move(value), type, group, what);
  }
  return value;
}

host::Value defaultForType(const std::string &type, bool array) {
  // Without a declared type the array needs an element type by name, so the empty type is spelled
  // out.
  if (array) return makeArray(type.empty() ? "variant" : type, {});
  switch (groupOf(type)) {
    case TypeGroup::Integer: return host::Value::integer(0);
    case TypeGroup::Int64:   return host::Value::int64(0);
    case TypeGroup::Double:  return host::Value::real(0);
    case TypeGroup::Single:  return host::Value::single(0);
    case TypeGroup::Color:   return host::Value::color(0);
    case TypeGroup::String:  return makeString("");
    case TypeGroup::Boolean: return host::Value::boolean(false);
    case TypeGroup::Class:   return host::Value::nil(type);
    // Variant and Object start as a plain nil without a class hint.
    default:                 return host::Value();
  }
}

host::Value sizedArray(const std::string &type, std::int64_t upperBound) {
  // The bound is the last index, so 2 gives three elements and -1 an empty array. Checking first
  // keeps the narrowing to 32 bits below from changing the value.
  if (upperBound < -1 || upperBound > 1000000) fail("an array bound of " + std::to_string(upperBound) + " is out of range");
  HostObject *made = host::newArray(host::arrayKindForElementType(type), static_cast<std::int32_t>(upperBound));
  if (made == nullptr) throw ScriptError("the host could not make an array of " + std::to_string(upperBound + 1) + " elements");
  return host::Value::object(made, host::Ownership::Adopt);
}

}  // namespace kchost
