// Dictionaries: the host class "Dictionary", its members, and the exception class
// "KeyNotFoundException". The pairs live in a table in the instance data: a vector in the order the keys were first stored, each with its keyHash,
// and from kIndexedFrom pairs on an open-addressed index of their positions by that hash, so
// a look-up compares only the keys of its hash (sameKey), as the host's own Dictionary is a
// hash table. A smaller table is scanned, comparing the stored hashes first. No pair has an
// allocation of its own.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "host/Class.h"
#include "host/Dictionary.h"
#include "host/Exception.h"
#include "host/Host.h"
#include "host/Variant.h"

namespace host {
namespace {

struct Pair {
  HostObject *key;    // one reference, or nil
  HostObject *value;  // one reference, or nil
  std::size_t hash;   // keyHash of the key
};

constexpr std::size_t kIndexedFrom = 16;

struct Table {
  std::vector<Pair> pairs;           // in the order the keys were first stored
  std::vector<std::uint32_t> slots;  // position + 1 by hash, 0 free; a power of two, at most
                                     // half full; empty while pairs are fewer than kIndexedFrom
};

void indexPair(Table &table, std::size_t position) {
  const std::size_t mask = table.slots.size() - 1;
  std::size_t i = table.pairs[position].hash & mask;
  while (table.slots[i] != 0) i = (i + 1) & mask;
  table.slots[i] = static_cast<std::uint32_t>(position + 1);
}

// Fills the index again from the pairs, in the room it has; allocates nothing.
void reindex(Table &table) {
  if (table.slots.empty()) return;
  std::fill(table.slots.begin(), table.slots.end(), 0u);
  for (std::size_t i = 0; i < table.pairs.size(); ++i) indexPair(table, i);
}

// Makes room for one more pair (and its slot), or throws std::bad_alloc with the table as
// it was.
void makeRoom(Table &table) {
  const std::size_t count = table.pairs.size() + 1;
  if (table.pairs.size() == table.pairs.capacity()) table.pairs.reserve(table.pairs.empty() ? 8 : 2 * table.pairs.size());
  if (count < kIndexedFrom || 2 * count <= table.slots.size()) return;
  std::size_t size = 2 * kIndexedFrom;
  while (size < 4 * count) size *= 2;
  std::vector<std::uint32_t> slots(size, 0u);
  table.slots.swap(slots);
  reindex(table);
}

// The pair of the table whose key has the hash and is the same key by same(key), or null.
template <class Same>
Pair *findIn(Table &table, std::size_t hash, Same same) {
  if (table.slots.empty()) {
    for (Pair &pair : table.pairs)
      if (pair.hash == hash && same(pair.key)) return &pair;
    return nullptr;
  }
  const std::size_t mask = table.slots.size() - 1;
  for (std::size_t i = hash & mask; table.slots[i] != 0; i = (i + 1) & mask) {
    Pair &pair = table.pairs[table.slots[i] - 1];
    if (pair.hash == hash && same(pair.key)) return &pair;
  }
  return nullptr;
}

struct DictionaryData {
  Table table;  // made by the constructor, so that a Dictionary costs one allocation fewer
};

Table &tableOf(const HostObject *dictionary) {
  return instanceData<DictionaryData>(const_cast<HostObject *>(dictionary))->table;
}

void initDictionary(HostObject *dictionary) { new (instanceData<DictionaryData>(dictionary)) DictionaryData(); }

const Class &dictionaryClass() {
  static Host::ClassCache cache;
  Host *host = Host::current();
  const Class *found = host ? host->findClass("Dictionary", cache) : nullptr;
  return found ? *found : *findHostClass("Dictionary");
}

void releasePairs(std::vector<Pair> &pairs) {
  for (Pair &pair : pairs) {
    unlockObject(pair.key);
    unlockObject(pair.value);
  }
  pairs.clear();
}

void destroyDictionary(HostObject *dictionary) {
  // Take the pairs out first: releasing a value may run code that looks at this Dictionary.
  Table taken;
  std::swap(taken, tableOf(dictionary));
  releasePairs(taken.pairs);
  instanceData<DictionaryData>(dictionary)->~DictionaryData();
}

Value borrowed(HostObject *object) { return Value::object(object, Ownership::Retain); }

std::vector<Pair> &pairsOf(const HostObject *dictionary) { return tableOf(dictionary).pairs; }

// The pair stored under the key, or null.
Pair *findPair(const HostObject *dictionary, const Value &key) {
  return findIn(tableOf(dictionary), keyHash(key), [&](HostObject *stored) { return sameKey(borrowed(stored), key); });
}

// The pair stored under the key held as an object (a Variant, an object, null for nil), or null.
Pair *findKey(const HostObject *dictionary, const HostObject *key, std::size_t hash) {
  return findIn(tableOf(dictionary), hash, [&](HostObject *stored) { return sameObjectKey(stored, key); });
}

Pair *findKey(const HostObject *dictionary, const HostObject *key) { return findKey(dictionary, key, objectKeyHash(key)); }

// Stores the pair of Variants (each retained here); new keys go last. Room for the new pair
// is made before anything changes, so a failed allocation leaves the Dictionary as it was.
void storePair(HostObject *dictionary, HostObject *key, HostObject *value) {
  Table &table = tableOf(dictionary);
  const std::size_t hash = objectKeyHash(key);
  if (Pair *pair = findKey(dictionary, key, hash)) {
    lockObject(value);
    HostObject *old = pair->value;
    pair->value = value;
    unlockObject(old);
    return;
  }
  makeRoom(table);
  table.pairs.push_back({key, value, hash});   // cannot throw: room was made
  if (!table.slots.empty()) indexPair(table, table.pairs.size() - 1);
  lockObject(key);
  lockObject(value);
}

// Drops the pair at position from the table; the later pairs move up. Allocates nothing.
void erasePair(Table &table, std::size_t position) {
  table.pairs.erase(table.pairs.begin() + static_cast<std::ptrdiff_t>(position));
  reindex(table);
}

// ---- members as the host finds them: objects passed in are borrowed, results carry one
// reference for the caller. Nothing throws across a member.

HostObject *retained(HostObject *object) {
  lockObject(object);
  return object;
}

HostObject *memberValue(HostObject *self, HostObject *key) {
  Pair *pair = findKey(self, key);
  return pair ? retained(pair->value) : nullptr;
}

// A pair that finds no room is not stored and raises OutOfMemoryException; with no room even
// for the exception, nothing is raised and the pair is simply missing (HasKey tells).
void memberSetValue(HostObject *self, HostObject *key, HostObject *value) {
  try {
    storePair(self, key, value);
  } catch (const std::bad_alloc &) {
    try {
      if (Host *host = Host::current()) host->setPendingException(Value::object(newException("OutOfMemoryException").release(), Ownership::Adopt));
    } catch (const std::bad_alloc &) {
    }
  }
}

HostObject *memberKey(HostObject *self, std::int32_t index) {
  std::vector<Pair> &pairs = pairsOf(self);
  if (index < 0 || static_cast<std::size_t>(index) >= pairs.size()) return nullptr;
  return retained(pairs[static_cast<std::size_t>(index)].key);
}

bool memberHasKey(HostObject *self, HostObject *key) { return findKey(self, key) != nullptr; }

HostObject *memberLookup(HostObject *self, HostObject *key, HostObject *defaultValue) {
  Pair *pair = findKey(self, key);
  return retained(pair ? pair->value : defaultValue);
}

void raiseKeyNotFound() {
  Host *host = Host::current();
  if (host == nullptr) return;
  host->setPendingException(Value::object(newException(kKeyNotFoundException, "the key is not in the Dictionary").release(),
                                          Ownership::Adopt));
}

void memberRemove(HostObject *self, HostObject *key) {
  if (!dictionaryRemove(self, borrowed(key))) raiseKeyNotFound();
}

void memberClear(HostObject *self) {
  Table &table = tableOf(self);
  std::vector<Pair> taken;
  taken.swap(table.pairs);
  table.slots.clear();
  releasePairs(taken);
}

std::int32_t countGetter(HostObject *self, std::uint32_t /*parameter*/) { return dictionaryCount(self); }

ClassSpec dictionaryClassSpec() {
  ClassSpec spec;
  spec.name = "Dictionary";
  spec.dataSize = sizeof(DictionaryData);
  spec.constructor = initDictionary;
  spec.destructor = destroyDictionary;
  spec.methods = {
      {"Value(key As Variant) As Variant",                          memberValue, memberSetValue},
      {"Value(key As Variant, Assigns _value As Variant)",          memberSetValue},
      {"Key(index As Integer) As Variant",                          memberKey},
      {"HasKey(key As Variant) As Boolean",                         memberHasKey},
      {"Lookup(key As Variant, defaultValue As Variant) As Variant", memberLookup},
      {"Remove(key As Variant)",                                    memberRemove},
      {"Clear()",                                                   memberClear},
  };
  spec.properties = {
      {"Count", "Int32", countGetter, static_cast<void *>(nullptr)},
  };
  return spec;
}
HOST_CLASS(dictionaryClassSpec);

// Its instance data is RuntimeException's: the Message handle.
ClassSpec keyNotFoundException() {
  ClassSpec spec;
  spec.name = kKeyNotFoundException;
  spec.superclass = "RuntimeException";
  spec.dataSize = sizeof(HostString *);
  return spec;
}
HOST_CLASS(keyNotFoundException);

}  // namespace

bool isDictionary(const HostObject *object) {
  return object != nullptr && isInstanceOf(object, dictionaryClass());
}

ObjectRef newDictionary() {
  ObjectRef dictionary(newObject(dictionaryClass()), Ownership::Adopt);
  if (!dictionary) throw std::bad_alloc();
  return dictionary;
}

Value makeDictionary(const std::vector<std::pair<Value, Value>> &pairs) {
  ObjectRef dictionary = newDictionary();
  for (const auto &[key, value] : pairs) dictionarySet(dictionary.get(), key, value);
  return Value::object(dictionary.release(), Ownership::Adopt);
}

std::int32_t dictionaryCount(const HostObject *dictionary) {
  if (!isDictionary(dictionary)) return 0;
  return static_cast<std::int32_t>(pairsOf(dictionary).size());
}

bool dictionaryHasKey(const HostObject *dictionary, const Value &key) {
  return isDictionary(dictionary) && findPair(dictionary, key) != nullptr;
}

std::optional<Value> dictionaryLookup(const HostObject *dictionary, const Value &key) {
  Pair *pair = isDictionary(dictionary) ? findPair(dictionary, key) : nullptr;
  if (pair == nullptr) return std::nullopt;
  return borrowed(pair->value);
}

std::vector<std::pair<Value, Value>> dictionaryPairs(const HostObject *dictionary) {
  std::vector<std::pair<Value, Value>> out;
  if (!isDictionary(dictionary)) return out;
  for (const Pair &pair : pairsOf(dictionary)) out.emplace_back(borrowed(pair.key), borrowed(pair.value));
  return out;
}

bool dictionarySet(HostObject *dictionary, const Value &key, const Value &value) {
  if (!isDictionary(dictionary)) return false;
  ObjectRef keyVariant = makeVariant(key);
  ObjectRef valueVariant = makeVariant(value);
  storePair(dictionary, keyVariant.get(), valueVariant.get());
  return true;
}

bool dictionaryRemove(HostObject *dictionary, const Value &key) {
  Pair *pair = isDictionary(dictionary) ? findPair(dictionary, key) : nullptr;
  if (pair == nullptr) return false;
  Table &table = tableOf(dictionary);
  Pair taken = *pair;
  erasePair(table, static_cast<std::size_t>(pair - table.pairs.data()));
  unlockObject(taken.key);
  unlockObject(taken.value);
  return true;
}

}  // namespace host
