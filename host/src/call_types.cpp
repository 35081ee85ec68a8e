// The declared types the host knows by name. Every other type name is a class.

#include "call_types.h"

namespace host {
namespace {

constexpr TypeInfo kTypes[] = {
    {"integer", Abi::Int32,   Kind::Integer},
    {"int32",   Abi::Int32,   Kind::Integer},
    {"uint32",  Abi::UInt32,  Kind::Integer},
    {"int64",   Abi::Int64,   Kind::Int64},
    {"uint64",  Abi::Int64,   Kind::Int64},
    {"boolean", Abi::Byte,    Kind::Boolean},
    {"double",  Abi::Double,  Kind::Double},
    {"single",  Abi::Single,  Kind::Single},
    {"color",   Abi::UInt32,  Kind::Color},
    {"ptr",     Abi::Pointer, Kind::Integer},
    {"string",  Abi::Pointer, Kind::String},
};

constexpr TypeInfo kVoid = {"", Abi::Void, Kind::Nil};
constexpr TypeInfo kObject = {"", Abi::Pointer, Kind::Object};

}  // namespace

TypeInfo typeInfo(const TypeName &type) {
  if (type.empty()) return kVoid;
  if (type.array) return kObject;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const TypeInfo &known : kTypes) {
    // Every call asks this for every parameter: most names are told apart by their first letter.
    if (known.name[0] == fold(type.name[0]) && equalsIgnoreCase(known.name, type.name)) return known;
  }
  return kObject;
}

unsigned abiWidth(Abi abi) {
  switch (abi) {
    case Abi::Void: return 0;
    case Abi::Byte: return 1;
    case Abi::Int64:
    case Abi::Double: return 8;
    default: return 4;
  }
}

}  // namespace host
