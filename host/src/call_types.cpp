// The declared types the host knows by name. Every other type name is a class.

#include "call_types.h"

#include <string>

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

// The length of the longest name above: any longer name is a class.
constexpr std::size_t longestKnownName() {
  std::size_t longest = 0;
  for (const TypeInfo &known : kTypes) {
    std::size_t length = std::char_traits<char>::length(known.name);
    if (length > longest) longest = length;
  }
  return longest;
}

constexpr std::size_t kLongestKnownName = longestKnownName();

constexpr TypeInfo kVoid = {"", Abi::Void, Kind::Nil};
constexpr TypeInfo kObject = {"", Abi::Pointer, Kind::Object};

}  // namespace

TypeInfo typeInfo(const TypeName &type) { return resolveType(type); }

const TypeInfo &resolveType(const TypeName &type) {
  if (type.empty()) return kVoid;
  // Every call asks this for every parameter: class names are mostly longer than every known
  // name, and the rest are told apart by their first letter before they are compared.
  if (type.array || type.name.size() > kLongestKnownName) return kObject;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const char first = fold(type.name[0]);
  for (const TypeInfo &known : kTypes) {
    if (known.name[0] == first && equalsIgnoreCase(known.name, type.name)) return known;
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
