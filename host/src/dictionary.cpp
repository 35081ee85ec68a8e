// Dictionaries: the host class "Dictionary", its members, and the exception class
// "KeyNotFoundException". The pairs live in a table the instance data points at, made on
// the first store: a vector in the order the keys were first stored, and a hash index of
// their positions by keyHash, so a look-up compares only the keys of its hash (sameKey), as
// the host's own Dictionary is a hash table.

#include <exception>
#include <new>
#include <unordered_map>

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

struct Table {
  std::vector<Pair> pairs;                                // in the order the keys were first stored
  std::unordered_multimap<std::size_t, std::size_t> index;  // keyHash -> position in pairs
};

struct DictionaryData {
  Table *table;  // owned; null until the first store
};

DictionaryData &dataOf(const HostObject *dictionary) {
  return *instanceData<DictionaryData>(const_cast<HostObject *>(dictionary));
}

const Class &dictionaryClass() {
  Host *host = Host::current();
  const Class *found = host ? host->findClass("Dictionary") : nullptr;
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
  DictionaryData &data = dataOf(dictionary);
  if (data.table == nullptr) return;
  // Take the table out first: releasing a value may run code that looks at this Dictionary.
  Table *table = data.table;
  data.table = nullptr;
  releasePairs(table->pairs);
  delete table;
}

Value borrowed(HostObject *object) { return Value::object(object, Ownership::Retain); }

std::vector<Pair> *pairsOf(const HostObject *dictionary) {
  Table *table = dataOf(dictionary).table;
  return table ? &table->pairs : nullptr;
}

// The pair stored under the key whose keyHash is hash, or null.
Pair *findPair(const HostObject *dictionary, const Value &key, std::size_t hash) {
  Table *table = dataOf(dictionary).table;
  if (table == nullptr) return nullptr;
  auto [first, last] = table->index.equal_range(hash);
  for (auto it = first; it != last; ++it)
    if (sameKey(borrowed(table->pairs[it->second].key), key)) return &table->pairs[it->second];
  return nullptr;
}

Pair *findPair(const HostObject *dictionary, const Value &key) { return findPair(dictionary, key, keyHash(key)); }

// Stores the pair of Variants (each retained here); new keys go last. Room for the new pair
// is made before anything changes, so a failed allocation leaves the Dictionary as it was.
void storePair(HostObject *dictionary, HostObject *key, HostObject *value) {
  DictionaryData &data = dataOf(dictionary);
  if (data.table == nullptr) data.table = new Table();
  std::size_t hash = keyHash(borrowed(key));
  if (Pair *pair = findPair(dictionary, borrowed(key), hash)) {
    lockObject(value);
    HostObject *old = pair->value;
    pair->value = value;
    unlockObject(old);
    return;
  }
  Table &table = *data.table;
  table.pairs.reserve(table.pairs.size() + 1);
  table.index.emplace(hash, table.pairs.size());
  table.pairs.push_back({key, value, hash});   // cannot throw: room was reserved
  lockObject(key);
  lockObject(value);
}

// Drops the pair at position from the table; the later pairs move up. Allocates nothing.
void erasePair(Table &table, std::size_t position) {
  for (auto it = table.index.begin(); it != table.index.end();) {
    if (it->second == position) {
      it = table.index.erase(it);
      continue;
    }
    if (it->second > position) it->second--;
    ++it;
  }
  table.pairs.erase(table.pairs.begin() + static_cast<std::ptrdiff_t>(position));
}

// ---- members as the host finds them: objects passed in are borrowed, results carry one
// reference for the caller. Nothing throws across a member.

HostObject *retained(HostObject *object) {
  lockObject(object);
  return object;
}

HostObject *memberValue(HostObject *self, HostObject *key) {
  Pair *pair = findPair(self, borrowed(key));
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
  std::vector<Pair> *pairs = pairsOf(self);
  if (pairs == nullptr || index < 0 || static_cast<std::size_t>(index) >= pairs->size()) return nullptr;
  return retained((*pairs)[static_cast<std::size_t>(index)].key);
}

bool memberHasKey(HostObject *self, HostObject *key) { return findPair(self, borrowed(key)) != nullptr; }

HostObject *memberLookup(HostObject *self, HostObject *key, HostObject *defaultValue) {
  Pair *pair = findPair(self, borrowed(key));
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
  if (Table *table = dataOf(self).table) {
    std::vector<Pair> taken;
    taken.swap(table->pairs);
    table->index.clear();
    releasePairs(taken);
  }
}

std::int32_t countGetter(HostObject *self, std::uint32_t /*parameter*/) { return dictionaryCount(self); }

ClassSpec dictionaryClassSpec() {
  ClassSpec spec;
  spec.name = "Dictionary";
  spec.dataSize = sizeof(DictionaryData);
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
  if (!isDictionary(dictionary) || pairsOf(dictionary) == nullptr) return 0;
  return static_cast<std::int32_t>(pairsOf(dictionary)->size());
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
  if (!isDictionary(dictionary) || pairsOf(dictionary) == nullptr) return out;
  for (const Pair &pair : *pairsOf(dictionary)) out.emplace_back(borrowed(pair.key), borrowed(pair.value));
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
  Table &table = *dataOf(dictionary).table;
  Pair taken = *pair;
  erasePair(table, static_cast<std::size_t>(pair - table.pairs.data()));
  unlockObject(taken.key);
  unlockObject(taken.value);
  return true;
}

}  // namespace host
