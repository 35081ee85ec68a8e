// Standard property access: for properties whose getter and setter are all ones, the host
// reads and writes the instance data itself at the property's parameter offset. Handle-typed
// properties (strings, objects) keep one reference in the instance data.

#include <cstring>

#include "call_types.h"
#include "host/Call.h"
#include "host/Class.h"
#include "host/Object.h"
#include "host/String.h"
#include "standard_properties.h"

namespace host {
namespace {

// Turns the property's parameter into an address inside the object's instance data. The whole
// field must fit: an eight-byte field at offset 8 needs a data size of at least 16.
unsigned char *fieldOf(const PropertyInfo &property, HostObject *self, Abi abi) {
  if (self == nullptr) throw CallError("property " + property.name + " has standard access but no object");
  // The sum is taken in 64 bits, so an offset near the top of the 32-bit range cannot wrap round
  // and pass the check.
  if (std::uint64_t{property.parameter} + abiWidth(abi) > classOf(self).dataSize()) {
    throw CallError("property " + property.name + " lies outside the instance data of " + classOf(self).name());
  }
  return static_cast<unsigned char *>(instanceData(self)) + property.parameter;
}

// Copying the bytes avoids a cast pointer access, which would need the field to be aligned for T.
template <class T>
T load(const unsigned char *field) {
  T value;
  std::memcpy(&value, field, sizeof value);
  return value;
}

template <class T>
void store(unsigned char *field, T value) {
  std::memcpy(field, &value, sizeof value);
}

}  // namespace

Value readStandardProperty(const PropertyInfo &property, HostObject *self) {
  TypeInfo type = typeInfo(TypeName{property.type});
  unsigned char *field = fieldOf(property, self, type.abi);
  switch (type.kind) {
    case Kind::Integer: return Value::integer(load<std::int32_t>(field));
    case Kind::Int64: return Value::int64(load<std::int64_t>(field));
    case Kind::Boolean: return Value::boolean(*field != 0);
    case Kind::Double: return Value::real(load<double>(field));
    case Kind::Single: return Value::single(load<float>(field));
    case Kind::Color: return Value::color(load<std::uint32_t>(field));
    // The field keeps its own reference; Retain takes a second one for the returned value.
    case Kind::String: return Value::string(load<HostString *>(field), Ownership::Retain);
    default: return Value::object(load<HostObject *>(field), Ownership::Retain);
  }
}

// Each value is fetched before its field is stored to, so a value of the wrong kind throws with
// the old contents intact.
void writeStandardProperty(const PropertyInfo &property, HostObject *self, const Value &value) {
  TypeInfo type = typeInfo(TypeName{property.type});
  unsigned char *field = fieldOf(property, self, type.abi);
  switch (type.kind) {
    case Kind::Integer: store(field, value.asInteger()); break;
    case Kind::Int64: store(field, value.asInt64()); break;
    case Kind::Boolean: *field = value.asBoolean() ? 1 : 0; break;
    case Kind::Double: store(field, value.asDouble()); break;
    case Kind::Single: store(field, value.asSingle()); break;
    case Kind::Color: store(field, value.asColor()); break;
    case Kind::String: {
      HostString *old = load<HostString *>(field);
      // Locking comes before unlocking because both handles may be the same string: with one
      // reference the count goes 1, 2, 1, whereas the reverse order would reach 0 and free it.
      lockString(value.stringHandle());
      store(field, value.stringHandle());
      unlockString(old);
      break;
    }
    default: {
      HostObject *old = load<HostObject *>(field);
      // Same order as for strings; the old object is released last, when the field already holds
      // its replacement.
      lockObject(value.objectHandle());
      store(field, value.objectHandle());
      unlockObject(old);
      break;
    }
  }
}

}  // namespace host
