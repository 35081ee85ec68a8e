// What kchost needs of the host's values beyond the core API: strings, MemoryBlocks, arrays,
// exceptions, Variants and Dictionaries, reached through the host's entries (the same C
// interface the plug-in uses) and the core's classes and members. Also how script values
// print and compare.
//
// Every function that returns a host::Value hands the caller its own reference.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/Value.h"

namespace kchost {

// A fault of the script at run time (unknown name, wrong kind, a call that fits no
// declaration): ends the script, naming the line.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A host exception raised by a member or by the language (nil.Member); `try` catches it.
class HostException : public std::runtime_error {
 public:
  explicit HostException(host::Value exception);
  const host::Value &exception() const { return exception_; }

 private:
  host::Value exception_;
};

// Host strings: a new UTF-8 string of the bytes; the bytes of a string value (nil: empty).
host::Value makeString(std::string_view utf8);
std::string stringBytes(const host::Value &value);

// MemoryBlocks: a new zero-filled block, or one holding the bytes; ScriptError when the host
// cannot make one. isMemoryBlock: an object of the host's MemoryBlock class.
host::Value makeMemoryBlock(std::size_t size);
host::Value makeMemoryBlock(std::string_view bytes);
bool isMemoryBlock(const host::Value &value);
std::string memoryBlockBytes(const host::Value &value);

// Arrays: whether the value is a host array, its elements (each with its own reference; a
// Variant holding a plain value read as that value, as unwrapVariant gives it, a String never
// nil), and a new array of the element type ("string", "integer", "KeychainZEK", …) holding the
// values. ScriptError when an element does not fit the type.
bool isArray(const host::Value &value);
std::vector<host::Value> arrayElements(const host::Value &value);
host::Value makeArray(const std::string &elementType, const std::vector<host::Value> &values);
// The element type an array literal gets when no declaration asks for one.
std::string inferElementType(const std::vector<host::Value> &values);

// Exceptions: a new instance of the class with its "Message" set (RuntimeException when the
// host does not know the class); the class name and message of one.
host::Value makeException(std::string_view className, std::string_view message);
std::string className(const host::Value &object);
std::string exceptionMessage(const host::Value &exception);

// Variants: a Variant object holding a plain value is replaced by that value (string,
// number, boolean, nil); any other value comes back unchanged.
host::Value unwrapVariant(host::Value value);

// Dictionaries: whether the host has the class; a new one holding the pairs (keys and values
// become Variants); whether a value is one; its pairs in index order.
bool dictionaryAvailable();
host::Value makeDictionary(const std::vector<std::pair<host::Value, host::Value>> &pairs);
bool isDictionary(const host::Value &value);
std::vector<std::pair<host::Value, host::Value>> dictionaryPairs(const host::Value &value);
// Whether the Dictionary holds the key, compared as the host compares keys (its HasKey).
bool hasKey(const host::Value &dictionary, const host::Value &key);

// How print shows a value: strings as their text, numbers in decimal, true/false, nil,
// MemoryBlock(N bytes: HEX), [a, b], {key: value}, Dates as YYYY-MM-DD HH:MM:SS,
// FolderItem(/path), other objects (the plug-ins' wrappers among them) as <ClassName>.
std::string formatValue(const host::Value &value);

// Equality as expect and == see it: strings by bytes, numbers by value, objects by identity,
// MemoryBlocks by content; values of unrelated kinds are unequal.
bool valuesEqual(const host::Value &a, const host::Value &b);

bool isNumber(const host::Value &value);
std::string upperHex(std::string_view bytes);

// ---- the host language's conversions

std::string lowerCase(std::string_view text);
// The Boolean a condition holds; ScriptError naming `what` for any other value.
bool truthOf(const host::Value &value, const char *what);
// A number as a whole number of `bits` bits: an integer keeps its low bits (&hFFFFFFFF as
// Integer is -1), a real is cut toward zero and must fit, else ScriptError.
std::int64_t wholeNumber(const host::Value &value, int bits, const std::string &type);
// A number as a Single: a finite real beyond the Single's range is refused, as the host
// refuses it (infinities and NaN stay what they are).
float singleNumber(const host::Value &value, const std::string &type);
// Whether a declared type is one of the host's scalars (String, Integer, Boolean …), which
// cannot be nil; false for classes, Object, Variant and names the host does not know.
bool isScalarType(const std::string &type);
// Whether a declared type holds objects (a class, Object or Variant): a nil fits it. Throws
// ScriptError for a type the host does not know.
bool isObjectType(const std::string &type);
// The value stored into something declared as `type` (empty: Variant) or an array of it:
// numbers become the declared kind, a String becomes a MemoryBlock, nil a nil of the declared
// class ("" for a String). ScriptError naming `what` when the host would not store it there.
host::Value convertForType(const std::string &type, bool array, host::Value value, const std::string &what);
// What a variable declared so starts with: 0, "", False, a nil of its class, an empty array.
host::Value defaultForType(const std::string &type, bool array);
// An array of upperBound + 1 zero or nil elements of the element type (Dim a(2) As T).
host::Value sizedArray(const std::string &type, std::int64_t upperBound);
// ReDim: gives the array upperBound, keeping the elements below it and adding zero or nil
// ones; ScriptError for a bound below -1 or too large.
void resizeArray(const host::Value &array, std::int64_t upperBound);

}  // namespace kchost
