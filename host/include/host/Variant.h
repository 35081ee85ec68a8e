// Variants: the host language's value of any type. Objects of host classes and host arrays
// are their own Variants; a plain value (number, Boolean, Color, string) is boxed in an
// object of the host class "Variant" that holds its type code and the value (a string with
// one reference of its own).
//
// Entries: "StringToVariant", "Int32ToVariant", "Int64ToVariant", "DoubleToVariant",
// "BooleanToVariant" (value → new Variant, one reference for the caller; a nil string boxes
// the empty string) and "VariantToString", "VariantToInt32", "VariantToInt64",
// "VariantToSingle", "VariantToDouble" (Variant, borrowed → value converted as the host
// language converts; a string read carries one reference for the caller). The global method
// "VarType(value As Variant) As Int32" gives the type code of any value; the class "Variant"
// answers the same through its properties "Type", "StringValue", "Int32Value", "LongValue",
// "SingleValue", "DoubleValue" and "BooleanValue".
//
// Conversions: numbers convert to each other (to integers truncating toward zero), a Boolean
// is 1 or 0, a string reads the number it starts with (0 when none) and numbers print in
// decimal; a Boolean prints as "True"/"False", a Color as "&h00RRGGBB", a Date as
// "YYYY-MM-DD HH:MM:SS" (its Double is its TotalSeconds). Other objects and arrays give 0 and
// no text (nil).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/Object.h"
#include "host/Value.h"

namespace host {

// Type codes as VarType reports them; an array is kVarTypeArray plus its element's code.
constexpr std::int32_t kVarTypeNil = 0;
constexpr std::int32_t kVarTypeInteger = 2;
constexpr std::int32_t kVarTypeInt64 = 3;
constexpr std::int32_t kVarTypeSingle = 4;
constexpr std::int32_t kVarTypeDouble = 5;
constexpr std::int32_t kVarTypeDate = 7;
constexpr std::int32_t kVarTypeString = 8;
constexpr std::int32_t kVarTypeObject = 9;
constexpr std::int32_t kVarTypeBoolean = 11;
constexpr std::int32_t kVarTypeColor = 16;
constexpr std::int32_t kVarTypeArray = 0x1000;

// Whether the object is a boxed plain value (an instance of the class "Variant").
bool isVariantObject(const HostObject *object);

// The type code of a value: of a plain Value by its kind, of an object as VarType gives it.
std::int32_t variantType(const Value &value);
std::int32_t variantType(const HostObject *object);

// A Variant for the value, one reference for the caller: plain values are boxed (a nil string
// boxes the empty string), objects come back as they are (retained), nil gives nil. Throws
// std::logic_error for a by-reference value, std::bad_alloc when no object can be made.
ObjectRef makeVariant(const Value &value);
Value variantValue(const Value &value);  // the same as a Value

// The plain value a boxed Variant holds (a string with its own reference); any other value,
// objects included, comes back unchanged.
Value unboxVariant(const Value &value);

// The host language's conversions of any value (plain or object) as the entries give them.
std::int32_t variantInt32(const Value &value);
std::int64_t variantInt64(const Value &value);
double variantDouble(const Value &value);
float variantSingle(const Value &value);
bool variantBoolean(const Value &value);
// Nil for objects without a text form and for arrays.
Value variantString(const Value &value);

// Whether two Variants are the same Dictionary key as the host language compares keys:
// numbers by value (across the numeric types), Booleans and Colors by value, strings by text
// without regard to case, objects by identity, nil equal to nil only.
bool sameKey(const Value &a, const Value &b);
// A hash of a Dictionary key that agrees with sameKey: keys that are the same key hash alike.
std::size_t keyHash(const Value &key);

// keyHash and sameKey of keys held as objects (Variants, objects, or null for nil), as a
// Dictionary holds its keys: a boxed string is read where it is, without a Value of its own.
std::size_t objectKeyHash(const HostObject *key);
bool sameObjectKey(const HostObject *a, const HostObject *b);

}  // namespace host
