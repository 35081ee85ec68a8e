// How declared type names reach C functions: the machine-level form (Abi) and the kind of
// host::Value that carries it. Shared by the calls and the standard property access.
#pragma once

#include <string_view>

#include "host/Declaration.h"
#include "host/Value.h"

namespace host {

enum class Abi { Void, Int32, UInt32, Int64, Byte, Double, Single, Pointer };

struct TypeInfo {
  const char *name;  // lower case; "" for object types
  Abi abi;
  Kind kind;  // the value kind that carries it; Object for object and array types
};

// The scalar types and string by name; any other name (a class) and every array is an
// object handle. An empty name is Void.
TypeInfo typeInfo(const TypeName &type);
// The same, as an entry of the host's static table: it stays valid for the whole program.
const TypeInfo &resolveType(const TypeName &type);

struct PropertyInfo;
// The property's declared type, looked up once for the property (call.cpp).
const TypeInfo &propertyType(const PropertyInfo &property);

// A parsed parameter's or result's type without a look-up; one built by hand is looked up.
inline const TypeInfo &typeOf(const Parameter &parameter) {
  return parameter.resolved != nullptr ? *parameter.resolved : resolveType(parameter.type);
}
inline const TypeInfo &resultTypeOf(const Declaration &declaration) {
  return declaration.resolvedResult != nullptr ? *declaration.resolvedResult : resolveType(declaration.result);
}

// Bytes a standard property of this type occupies in the instance data.
unsigned abiWidth(Abi abi);

}  // namespace host
