// Dictionaries: host objects of the class "Dictionary" mapping Variant keys to Variant
// values, in the order the keys were first stored. Keys compare as the host language
// compares them (sameKey, host/Variant.h): numbers and Booleans by value, strings by text
// without regard to case, objects by identity. The Dictionary holds one reference to each
// key and value, released when the pair is removed or replaced or the Dictionary destroyed.
//
// Members, as host programs and the plug-in ("REALLoadObjectMethod") find them:
//   Value(key As Variant) As Variant                    the value, nil for a missing key;
//                                                       assignable: stores the pair
//   Value(key As Variant, Assigns _value As Variant)    stores the pair (a new key goes last;
//                                                       an existing one keeps its place)
//   Key(index As Integer) As Variant                    the key at 0 ≤ index < Count, else nil
//   HasKey(key As Variant) As Boolean
//   Lookup(key As Variant, defaultValue As Variant) As Variant
//   Remove(key As Variant)                              raises KeyNotFoundException when missing
//   Clear()
//   Count As Int32 (property)
// Results carry one reference for the caller. A host program reading Value(key) for a key
// that is missing gets a KeyNotFoundException (a RuntimeException) from the language; the
// method itself, as the plug-in calls it, answers nil.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "host/Object.h"
#include "host/Value.h"

namespace host {

constexpr const char *kKeyNotFoundException = "KeyNotFoundException";

bool isDictionary(const HostObject *object);

// A new empty Dictionary, one reference for the caller; throws std::bad_alloc when it cannot
// be made. makeDictionary stores the pairs in order (plain keys and values are boxed).
ObjectRef newDictionary();
Value makeDictionary(const std::vector<std::pair<Value, Value>> &pairs);

// Readers of a Dictionary (0, false, nullopt or nothing for nil or another object).
std::int32_t dictionaryCount(const HostObject *dictionary);
bool dictionaryHasKey(const HostObject *dictionary, const Value &key);
// The stored value (a Variant or object; nil when nil is stored), nullopt for a missing key.
std::optional<Value> dictionaryLookup(const HostObject *dictionary, const Value &key);
// Keys and values as stored, in index order.
std::vector<std::pair<Value, Value>> dictionaryPairs(const HostObject *dictionary);

// Stores the pair (plain values boxed); false for nil or another object. Throws std::bad_alloc
// when memory runs out, with the Dictionary unchanged.
bool dictionarySet(HostObject *dictionary, const Value &key, const Value &value);
// Removes the pair; false when the key is missing.
bool dictionaryRemove(HostObject *dictionary, const Value &key);

}  // namespace host
