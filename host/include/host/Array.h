// Host arrays: one-dimensional, zero-based host objects of one element kind. The object's
// third word (byte offset 8, HostObject::classWord) points at the contiguous element storage,
// element 0 first, which the plug-in may read directly:
//
//   kind      type code  class       element width, stored as
//   Integer   1          Integer()   4, signed 32-bit
//   Single    2          Single()    4, 32-bit floating point
//   Double    3          Double()    8, 64-bit floating point
//   Object    4          Object()    one pointer: HostObject* (one reference) or nil
//   String    5          String()    one pointer: HostString* (one reference) or nil
//   Boolean   6          Boolean()   1, 0 or 1
//   Int64     7          Int64()     8, signed 64-bit
//
// Entries: "RuntimeArrayCreateSingleDimBoundedArray" (type code, upper bound → new array,
// one reference for the caller; -1 is empty, n-1 holds n zero or nil elements), "RuntimeUBound"
// (array → upper bound; -1 for nil), and the element procedures the host hands out for one
// array ("RuntimeArrayDirectGetGetProc", "…GetSetProc", "…GetInsertProc": array → procedure,
// null for nil): reader (array, index) → element, objects and strings locked for the caller,
// booleans widened to 32 bits; writer (array, value, index), which locks the new value before
// it unlocks the old; inserter (array, index, value) for 0 ≤ index ≤ count, which locks the
// value. "RuntimeDirectReadStringArray" (array, index) → locked string. Procedures check the
// array's kind and the index: out of range, a reader gives 0 or nil and the others do nothing.
// An array releases its elements when destroyed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host/Object.h"
#include "host/Value.h"

namespace host {

enum class ArrayKind : std::int32_t {
  Integer = 1,
  Single = 2,
  Double = 3,
  Object = 4,
  String = 5,
  Boolean = 6,
  Int64 = 7,
};

// A new array of upperBound + 1 zero or nil elements, one reference for the caller; null for
// a bound below -1 or when memory runs out.
HostObject *newArray(ArrayKind kind, std::int32_t upperBound);
// A new array holding the values (each converted as Value's accessors convert; a value of the
// wrong kind throws std::logic_error). Throws std::bad_alloc when it cannot be made.
ObjectRef makeArray(ArrayKind kind, const std::vector<Value> &elements);
Value arrayValue(ArrayKind kind, const std::vector<Value> &elements);

// The kind of array a parameter declared "name() as T" takes: Integer, Int64, Single, Double,
// Boolean and String by name, Object for any other (class) name.
ArrayKind arrayKindForElementType(std::string_view typeName);

std::optional<ArrayKind> arrayKind(const HostObject *object);  // nullopt: not an array
std::int32_t arrayUBound(const HostObject *array);             // -1 for nil or a non-array

// One element as a Value (nil when out of range); all of them in order.
Value arrayElement(HostObject *array, std::int32_t index);
std::vector<Value> arrayElements(HostObject *array);
// False when the index is out of range (0 ≤ index ≤ count for inserting) or the array is nil;
// a value of the wrong kind throws std::logic_error.
bool setArrayElement(HostObject *array, std::int32_t index, const Value &value);
bool insertArrayElement(HostObject *array, std::int32_t index, const Value &value);
// Removes the element at the index (0 ≤ index < count), moving the later ones down; the array
// gives up its reference to a removed object or string. False when out of range or nil.
bool removeArrayElement(HostObject *array, std::int32_t index);

}  // namespace host
