// Declarations in host-language syntax, parsed into signatures:
//
//   "FindGenericItem(serviceName as string, accountName as string) as KeychainItemZEK"
//   "AddItem(query as Dictionary, byref result as variant) as integer"
//   "SearchCreateFromAttributes(list() as KeychainZEK, itemClass as integer) as KeychainSearchZEK"
//   "AllItems(kc as KeychainZEK) as KeychainItemZEK()"
//   "PreferenceDomain as integer"               (no parameter list: a value)
//   constants: "ErrorNotFound = -25300", "ClassGenericPassword = \"genp\""
//
// Keywords (as, byref, byval) and type names are case-insensitive, as in the host language;
// names keep their spelling.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct TypeInfo;  // what a declared type is to a call (the host's own table)

class DeclarationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TypeName {
  std::string name;    // as written ("integer", "KeychainZEK"); empty: no type
  bool array = false;  // "T()" as a result, or "name() as T" as a parameter
  bool empty() const { return name.empty(); }
  std::string text() const;  // "KeychainZEK()" for an array
};

struct Parameter {
  std::string name;
  TypeName type;
  bool byRef = false;
  // The type looked up once by parseDeclaration; null for a parameter built by hand, whose
  // type is then looked up by name. Whoever changes `type` of a parsed parameter resets it.
  const TypeInfo *resolved = nullptr;
};

struct Declaration {
  std::string name;
  bool hasParameterList = false;  // "Name()" or "Name(a as T)", as opposed to "Name as T"
  std::vector<Parameter> parameters;
  TypeName result;  // empty: the member returns nothing
  const TypeInfo *resolvedResult = nullptr;  // as Parameter::resolved, for the result
  std::string text() const;  // canonical text: single blanks, as written otherwise
};

struct ConstantDeclaration {
  std::string name;
  std::string value;  // the number as written, or the text without its quotes
  bool isText = false;
};

// Throw DeclarationError naming the text and the place it stops making sense.
Declaration parseDeclaration(std::string_view text);
ConstantDeclaration parseConstant(std::string_view text);

// Whether two declaration texts declare the same member: same name, parameter kinds and
// result, compared without regard to case, blanks or parameter names.
bool sameDeclaration(std::string_view a, std::string_view b);

// What sameDeclaration compares, as one text: two declarations are the same exactly when
// their signature keys are equal.
std::string signatureKey(const Declaration &declaration);

// Names compared without regard to case. Names and keywords are ASCII: letters are folded
// here, without the locale's table. Inline: every call by name and every argument match asks
// this many times, mostly of names that differ in length.
inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && fold(a[i]) != fold(b[i])) return false;   // most names come spelt alike
  }
  return true;
}

}  // namespace host
