/*
** dictionary.cpp: CFDictionary, and CFSet and CFBag, which are the same table keyed by their
** values. Keys are hashed and compared through the key callbacks; a table refers to the
** standard callback sets and keeps its own copy only of other ones, so the pointer its
** hasher and comparer hold stays valid for the object's lifetime.
*/
#include "internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

namespace cf {
namespace {

const void *typeRetain(CFAllocatorRef, const void *v) { return CFRetain(v); }
void typeRelease(CFAllocatorRef, const void *v) { CFRelease(v); }
const void *copyStringRetain(CFAllocatorRef, const void *v) {
    return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(v));
}

const CFDictionaryKeyCallBacks   kNoKeyCallBacks   = {0, nullptr, nullptr, nullptr, nullptr, nullptr};
const CFDictionaryValueCallBacks kNoValueCallBacks = {0, nullptr, nullptr, nullptr, nullptr};

struct KeyHash {
    const CFDictionaryKeyCallBacks *cb;
    size_t operator()(const void *k) const { return hashWith(*cb, k); }
};
struct KeyEqual {
    const CFDictionaryKeyCallBacks *cb;
    bool operator()(const void *a, const void *b) const { return equalWith(*cb, a, b); }
};

/*
** The pairs of a table, kept in one flat array of malloc's, and the key callbacks they are
** found by. Up to kIndexFrom pairs a key is found by comparing it with each stored key in
** turn, which is quick for the few keys most tables hold and costs no memory beyond the
** pairs; from kIndexFrom pairs on, an index from key to position keeps lookups constant-time.
** The order of the pairs is not kept across erase.
**
** Tables are many and mostly small. A mutable table starts with room for kFirstRoom pairs
** and then grows one pair at a time through realloc, which keeps the block in place while
** malloc's rounding left room in it: beyond kFirstRoom pairs the array holds no more than
** that rounding beyond its pairs. From kIndexFrom pairs on it grows by half. A table made
** with its count (CFDictionaryCreate, copies) has room for exactly that count.
*/
class Table {
public:
    struct Pair {
        const void *first;
        const void *second;
    };
    using iterator = Pair *;
    using const_iterator = const Pair *;

    explicit Table(const CFDictionaryKeyCallBacks *keys) : keys_(keys) {}
    ~Table() { std::free(pairs_); }
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    const CFDictionaryKeyCallBacks *keys() const { return keys_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() { return pairs_; }
    iterator end() { return pairs_ + size_; }
    const_iterator begin() const { return pairs_; }
    const_iterator end() const { return pairs_ + size_; }

    iterator find(const void *key) { return begin() + position(key); }
    const_iterator find(const void *key) const { return begin() + position(key); }

    /* Makes room for count pairs in all; may throw std::bad_alloc, before anything changed. */
    void reserve(size_t count) {
        if (count <= room_) return;
        if (count > SIZE_MAX / sizeof(Pair)) throw std::bad_alloc();
        void *grown = std::realloc(pairs_, count * sizeof(Pair));
        if (grown == nullptr) throw std::bad_alloc();
        pairs_ = static_cast<Pair *>(grown);
        room_ = count;
    }

    /* Makes room for one more pair; may throw std::bad_alloc, before anything changed. */
    void makeRoom() {
        if (size_ == room_) reserve(size_ == 0 ? kFirstRoom : size_ < kIndexFrom ? size_ + 1 : size_ + size_ / 2);
    }
    /* Adds a pair whose key is not in the table yet. After makeRoom() it does not throw: an
    ** index that memory runs out for is dropped, and the pairs alone answer (searched in turn). */
    void emplace(const void *key, const void *value) {
        makeRoom();
        pairs_[size_++] = Pair{key, value};
        try {
            if (index_) index_->emplace(key, size_ - 1);
            else if (size_ >= kIndexFrom) buildIndex();
        } catch (const std::bad_alloc &) {
            index_.reset();
        }
    }
    /* Removes the pair at at; the last pair takes its place. */
    void erase(iterator at) {
        size_t p = static_cast<size_t>(at - begin()), last = size_ - 1;
        if (index_) index_->erase(at->first);
        if (p != last) {
            pairs_[p] = pairs_[last];
            if (index_) (*index_)[pairs_[p].first] = p;
        }
        size_--;
    }
    void swap(Table &other) {
        std::swap(keys_, other.keys_);
        std::swap(pairs_, other.pairs_);
        std::swap(size_, other.size_);
        std::swap(room_, other.room_);
        index_.swap(other.index_);
    }

private:
    static constexpr size_t kIndexFrom = 16;
    static constexpr size_t kFirstRoom = 4;   /* what most tables hold at least */
    using Index = std::unordered_map<const void *, size_t, KeyHash, KeyEqual>;

    /* The position of key, or size() when it is not in the table. */
    size_t position(const void *key) const {
        if (index_) {
            auto found = index_->find(key);
            return found != index_->end() ? found->second : size_;
        }
        size_t p = 0;
        while (p < size_ && !equalWith(*keys_, pairs_[p].first, key)) p++;
        return p;
    }
    void buildIndex() {
        index_.reset(new Index(size_ * 2, KeyHash{keys_}, KeyEqual{keys_}));
        for (size_t p = 0; p < size_; p++) index_->emplace(pairs_[p].first, p);
    }

    const CFDictionaryKeyCallBacks *keys_;
    Pair                           *pairs_ = nullptr;
    size_t                          size_ = 0;
    size_t                          room_ = 0;
    std::unique_ptr<Index>          index_;
};

bool sameCallBacks(const CFDictionaryKeyCallBacks &a, const CFDictionaryKeyCallBacks &b) {
    return a.version == b.version && a.retain == b.retain && a.release == b.release &&
           a.copyDescription == b.copyDescription && a.equal == b.equal && a.hash == b.hash;
}
bool sameCallBacks(const CFDictionaryValueCallBacks &a, const CFDictionaryValueCallBacks &b) {
    return a.version == b.version && a.retain == b.retain && a.release == b.release &&
           a.copyDescription == b.copyDescription && a.equal == b.equal;
}

/* The standard sets a table refers to instead of keeping a copy of its own. */
const CFDictionaryKeyCallBacks *const kStandardKeyCallBacks[] = {
    &kNoKeyCallBacks, &kCFTypeDictionaryKeyCallBacks, &kCFCopyStringDictionaryKeyCallBacks};
const CFDictionaryValueCallBacks *const kStandardValueCallBacks[] = {
    &kNoValueCallBacks, &kCFTypeDictionaryValueCallBacks};

/* The standard set equal to given (none for NULL), or else a new copy of given, which the
** caller owns and gives back with dropCopy. */
template <class CB, size_t N> const CB *standardOr(const CB *given, const CB *const (&standard)[N]) {
    if (given == nullptr) return standard[0];
    for (const CB *each : standard)
        if (sameCallBacks(*each, *given)) return each;
    return new CB(*given);
}
template <class CB, size_t N> void dropCopy(const CB *cb, const CB *const (&standard)[N]) {
    if (std::find(std::begin(standard), std::end(standard), cb) == std::end(standard)) delete cb;
}

/* A dictionary's body; sets keep NULL as every value, bags keep the count of each value. The
** callbacks are standard sets or copies the body owns. Kept small, as tables are many. */
struct TableBody {
    const CFDictionaryValueCallBacks *valueCB;
    Table                             table;         /* holds the key callbacks */
    CFIndex                           capacity = 0;  /* mutable tables: the most values, 0 for no limit */

    TableBody(const CFDictionaryKeyCallBacks *k, const CFDictionaryValueCallBacks *v)
        : valueCB(kStandardValueCallBacks[0]), table(standardOr(k, kStandardKeyCallBacks)) {
        try {
            valueCB = standardOr(v, kStandardValueCallBacks);
        } catch (...) {
            dropCopy(table.keys(), kStandardKeyCallBacks);
            throw;
        }
    }
    ~TableBody() {
        clear();
        dropCopy(table.keys(), kStandardKeyCallBacks);
        dropCopy(valueCB, kStandardValueCallBacks);
    }
    TableBody(const TableBody &) = delete;
    TableBody &operator=(const TableBody &) = delete;

    const CFDictionaryKeyCallBacks *keyCB() const { return table.keys(); }

    void clear() {
        Table old(keyCB());
        old.swap(table);
        for (const auto &pair : old) {
            releaseWith(*keyCB(), pair.first);
            releaseWith(*valueCB, pair.second);
        }
    }
    /* Stores the pair, replacing an equal key's value (replaceKey: and the key too). */
    void set(const void *key, const void *value) {
        auto found = table.find(key);
        if (found == table.end()) {
            table.makeRoom();   /* before the retains: memory running out leaves nothing retained */
            const void *v = retainWith(*valueCB, value);
            table.emplace(retainWith(*keyCB(), key), v);
            return;
        }
        const void *v = retainWith(*valueCB, value);
        const void *old = found->second;
        found->second = v;
        releaseWith(*valueCB, old);
    }
    /* Stops the process when one more key would exceed the capacity. */
    void checkRoomFor(const void *key, const char *call) const {
        if (table.find(key) == table.end()) checkRoom(capacity, table.size() + 1, call);
    }
    void remove(const void *key) {
        auto found = table.find(key);
        if (found == table.end()) return;
        const void *k = found->first, *v = found->second;
        table.erase(found);
        releaseWith(*keyCB(), k);
        releaseWith(*valueCB, v);
    }
};

void finalizeTable(CFTypeRef cf) { destroyBody<TableBody>(cf); }

Boolean tableEqual(CFTypeRef a, CFTypeRef b) {
    const TableBody *x = body<TableBody>(a), *y = body<TableBody>(b);
    if (x->table.size() != y->table.size()) return false;
    for (const auto &pair : x->table) {
        auto found = y->table.find(pair.first);
        if (found == y->table.end() || !equalWith(*x->valueCB, pair.second, found->second)) return false;
    }
    return true;
}

CFHashCode tableHash(CFTypeRef cf) { return static_cast<CFHashCode>(body<TableBody>(cf)->table.size()); }

CFStringRef dictionaryDescription(CFTypeRef cf) {
    const TableBody *d = body<TableBody>(cf);
    std::string text = "{";
    for (const auto &pair : d->table)
        text += "\n    " + describeWith(d->keyCB()->copyDescription, pair.first) + " = " + describeWith(d->valueCB->copyDescription, pair.second) + ";";
    return makeStringUTF8(text + (d->table.empty() ? "}" : "\n}"));
}

CFStringRef setDescription(CFTypeRef cf) {
    const TableBody *d = body<TableBody>(cf);
    std::string text = "{(";
    bool first = true;
    for (const auto &pair : d->table) {
        text += (first ? "\n    " : ",\n    ") + describeWith(d->keyCB()->copyDescription, pair.first);
        first = false;
    }
    return makeStringUTF8(text + (d->table.empty() ? ")}" : "\n)}"));
}

TableBody *tbl(CFTypeRef t, CFTypeID id, const char *call) { return checked<TableBody>(t, id, call); }
TableBody *mtbl(CFTypeRef t, CFTypeID id, const char *call) { return checkedMutable<TableBody>(t, id, call); }

/* A new table object of type id; NULL when it cannot be made. */
void *makeTable(CFTypeID id, const CFDictionaryKeyCallBacks *keyCB, const CFDictionaryValueCallBacks *valueCB, bool isMutable,
                CFIndex capacity = 0, const char *call = nullptr) {
    if (isMutable) checkCapacity(capacity, call);
    CFTypeRef t = create<TableBody>(id, keyCB, valueCB);
    if (t == nullptr) return nullptr;
    body<TableBody>(t)->capacity = capacity;
    if (isMutable) markMutable(t);
    return const_cast<void *>(t);
}

void *copyTable(CFTypeID id, CFTypeRef source, const char *call, bool isMutable, CFIndex capacity = 0) {
    TableBody *from = tbl(source, id, call);
    if (isMutable) {
        checkCapacity(capacity, call);
        checkRoom(capacity, from->table.size(), call);
    }
    void *t = makeTable(id, from->keyCB(), from->valueCB, isMutable, capacity, call);
    if (t != nullptr && !isMutable) body<TableBody>(t)->table.reserve(from->table.size());
    if (t != nullptr)
        for (const auto &pair : from->table) body<TableBody>(t)->set(pair.first, pair.second);
    return t;
}

/* Sets and bags share the dictionary's key callbacks; their values are never retained. */
CFDictionaryKeyCallBacks asKeyCallBacks(const CFSetCallBacks *cb) {
    if (cb == nullptr) return kNoKeyCallBacks;
    return {cb->version, cb->retain, cb->release, cb->copyDescription, cb->equal, cb->hash};
}

}  // namespace

const CFRuntimeTypeInfo kDictionaryTypeInfo = {0, "CFDictionary", finalizeTable, tableEqual, tableHash, dictionaryDescription};
const CFRuntimeTypeInfo kSetTypeInfo        = {0, "CFSet",        finalizeTable, tableEqual, tableHash, setDescription};
const CFRuntimeTypeInfo kBagTypeInfo        = {0, "CFBag",        finalizeTable, tableEqual, tableHash, setDescription};

}  // namespace cf

using namespace cf;

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0, typeRetain, typeRelease, CFCopyDescription, CFEqual, CFHash};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0, copyStringRetain, typeRelease, CFCopyDescription, CFEqual, CFHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, typeRetain, typeRelease, CFCopyDescription, CFEqual};

/* ---- CFDictionary. */

CFTypeID CFDictionaryGetTypeID(void) { return kTypeDictionary; }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void **keys, const void **values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks *keyCallBacks, const CFDictionaryValueCallBacks *valueCallBacks) {
    if (numValues < 0 || ((keys == nullptr || values == nullptr) && numValues > 0)) return nullptr;
    void *d = makeTable(kTypeDictionary, keyCallBacks, valueCallBacks, false);
    if (d != nullptr) body<TableBody>(d)->table.reserve(static_cast<size_t>(numValues));
    for (CFIndex i = 0; d != nullptr && i < numValues; i++) body<TableBody>(d)->set(keys[i], values[i]);
    return static_cast<CFDictionaryRef>(d);
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef theDict) {
    return static_cast<CFDictionaryRef>(copyTable(kTypeDictionary, theDict, "CFDictionaryCreateCopy", false));
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity, const CFDictionaryKeyCallBacks *keyCallBacks,
                                                 const CFDictionaryValueCallBacks *valueCallBacks) {
    return static_cast<CFMutableDictionaryRef>(
        makeTable(kTypeDictionary, keyCallBacks, valueCallBacks, true, capacity, "CFDictionaryCreateMutable"));
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFDictionaryRef theDict) {
    return static_cast<CFMutableDictionaryRef>(copyTable(kTypeDictionary, theDict, "CFDictionaryCreateMutableCopy", true, capacity));
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
    return static_cast<CFIndex>(tbl(theDict, kTypeDictionary, "CFDictionaryGetCount")->table.size());
}

CFIndex CFDictionaryGetCountOfKey(CFDictionaryRef theDict, const void *key) {
    return CFDictionaryContainsKey(theDict, key) ? 1 : 0;
}

CFIndex CFDictionaryGetCountOfValue(CFDictionaryRef theDict, const void *value) {
    TableBody *d = tbl(theDict, kTypeDictionary, "CFDictionaryGetCountOfValue");
    CFIndex n = 0;
    for (const auto &pair : d->table) n += equalWith(*d->valueCB, pair.second, value);
    return n;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void *key) {
    TableBody *d = tbl(theDict, kTypeDictionary, "CFDictionaryContainsKey");
    return d->table.find(key) != d->table.end();
}

Boolean CFDictionaryContainsValue(CFDictionaryRef theDict, const void *value) {
    return CFDictionaryGetCountOfValue(theDict, value) > 0;
}

const void *CFDictionaryGetValue(CFDictionaryRef theDict, const void *key) {
    const void *value = nullptr;
    return CFDictionaryGetValueIfPresent(theDict, key, &value) ? value : nullptr;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void *key, const void **value) {
    TableBody *d = tbl(theDict, kTypeDictionary, "CFDictionaryGetValueIfPresent");
    auto found = d->table.find(key);
    if (found == d->table.end()) return false;
    if (value != nullptr) *value = found->second;
    return true;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void **keys, const void **values) {
    TableBody *d = tbl(theDict, kTypeDictionary, "CFDictionaryGetKeysAndValues");
    size_t i = 0;
    for (const auto &pair : d->table) {
        if (keys != nullptr) keys[i] = pair.first;
        if (values != nullptr) values[i] = pair.second;
        i++;
    }
}

void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction CF_NOESCAPE applier, void *context) {
    TableBody *d = tbl(theDict, kTypeDictionary, "CFDictionaryApplyFunction");
    if (applier == nullptr) fatal("CFDictionaryApplyFunction", "called with a NULL function");
    /* The walk goes over a copy of the pairs, which a change the function makes cannot upset;
    ** a small dictionary's copy is on the stack, without an allocation. */
    constexpr size_t kOnStack = 16;
    Table::Pair onStack[kOnStack];
    std::vector<Table::Pair> spilled;
    const Table::Pair *pairs = onStack;
    const size_t count = d->table.size();
    if (count <= kOnStack) {
        std::copy(d->table.begin(), d->table.end(), onStack);
    } else {
        spilled.assign(d->table.begin(), d->table.end());
        pairs = spilled.data();
    }
    for (size_t i = 0; i < count; ++i) applier(pairs[i].first, pairs[i].second, context);
}

void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void *key, const void *value) {
    TableBody *d = mtbl(theDict, kTypeDictionary, "CFDictionaryAddValue");
    d->checkRoomFor(key, "CFDictionaryAddValue");
    if (d->table.find(key) == d->table.end()) d->set(key, value);
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void *key, const void *value) {
    TableBody *d = mtbl(theDict, kTypeDictionary, "CFDictionarySetValue");
    d->checkRoomFor(key, "CFDictionarySetValue");
    d->set(key, value);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef theDict, const void *key, const void *value) {
    TableBody *d = mtbl(theDict, kTypeDictionary, "CFDictionaryReplaceValue");
    if (d->table.find(key) != d->table.end()) d->set(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void *key) {
    mtbl(theDict, kTypeDictionary, "CFDictionaryRemoveValue")->remove(key);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict) {
    mtbl(theDict, kTypeDictionary, "CFDictionaryRemoveAllValues")->clear();
}

/* ---- CFSet. */

const CFSetCallBacks kCFTypeSetCallBacks = {0, typeRetain, typeRelease, CFCopyDescription, CFEqual, CFHash};
const CFSetCallBacks kCFCopyStringSetCallBacks = {0, copyStringRetain, typeRelease, CFCopyDescription, CFEqual, CFHash};

CFTypeID CFSetGetTypeID(void) { return kTypeSet; }

CFSetRef CFSetCreate(CFAllocatorRef, const void **values, CFIndex numValues, const CFSetCallBacks *callBacks) {
    if (numValues < 0 || (values == nullptr && numValues > 0)) return nullptr;
    CFDictionaryKeyCallBacks keyCB = asKeyCallBacks(callBacks);
    void *s = makeTable(kTypeSet, &keyCB, nullptr, false);
    for (CFIndex i = 0; s != nullptr && i < numValues; i++) {
        TableBody *b = body<TableBody>(s);
        if (b->table.find(values[i]) == b->table.end()) b->set(values[i], nullptr);
    }
    return static_cast<CFSetRef>(s);
}

CFSetRef CFSetCreateCopy(CFAllocatorRef, CFSetRef theSet) {
    return static_cast<CFSetRef>(copyTable(kTypeSet, theSet, "CFSetCreateCopy", false));
}

CFMutableSetRef CFSetCreateMutable(CFAllocatorRef, CFIndex capacity, const CFSetCallBacks *callBacks) {
    CFDictionaryKeyCallBacks keyCB = asKeyCallBacks(callBacks);
    return static_cast<CFMutableSetRef>(makeTable(kTypeSet, &keyCB, nullptr, true, capacity, "CFSetCreateMutable"));
}

CFMutableSetRef CFSetCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFSetRef theSet) {
    return static_cast<CFMutableSetRef>(copyTable(kTypeSet, theSet, "CFSetCreateMutableCopy", true, capacity));
}

CFIndex CFSetGetCount(CFSetRef theSet) { return static_cast<CFIndex>(tbl(theSet, kTypeSet, "CFSetGetCount")->table.size()); }

Boolean CFSetContainsValue(CFSetRef theSet, const void *value) {
    TableBody *s = tbl(theSet, kTypeSet, "CFSetContainsValue");
    return s->table.find(value) != s->table.end();
}

const void *CFSetGetValue(CFSetRef theSet, const void *value) {
    TableBody *s = tbl(theSet, kTypeSet, "CFSetGetValue");
    auto found = s->table.find(value);
    return found != s->table.end() ? found->first : nullptr;
}

void CFSetGetValues(CFSetRef theSet, const void **values) {
    TableBody *s = tbl(theSet, kTypeSet, "CFSetGetValues");
    size_t i = 0;
    for (const auto &pair : s->table) values[i++] = pair.first;
}

void CFSetApplyFunction(CFSetRef theSet, CFSetApplierFunction CF_NOESCAPE applier, void *context) {
    TableBody *s = tbl(theSet, kTypeSet, "CFSetApplyFunction");
    if (applier == nullptr) return;
    std::vector<const void *> values;
    for (const auto &pair : s->table) values.push_back(pair.first);
    for (const void *v : values) applier(v, context);
}

void CFSetAddValue(CFMutableSetRef theSet, const void *value) {
    TableBody *s = mtbl(theSet, kTypeSet, "CFSetAddValue");
    s->checkRoomFor(value, "CFSetAddValue");
    if (s->table.find(value) == s->table.end()) s->set(value, nullptr);
}

void CFSetSetValue(CFMutableSetRef theSet, const void *value) {
    TableBody *s = mtbl(theSet, kTypeSet, "CFSetSetValue");
    s->checkRoomFor(value, "CFSetSetValue");
    s->remove(value);
    s->set(value, nullptr);
}

void CFSetRemoveValue(CFMutableSetRef theSet, const void *value) { mtbl(theSet, kTypeSet, "CFSetRemoveValue")->remove(value); }

void CFSetRemoveAllValues(CFMutableSetRef theSet) { mtbl(theSet, kTypeSet, "CFSetRemoveAllValues")->clear(); }

/* ---- CFBag: the value of each key is its count. */

const CFBagCallBacks kCFTypeBagCallBacks = {0, typeRetain, typeRelease, CFCopyDescription, CFEqual, CFHash};
const CFBagCallBacks kCFCopyStringBagCallBacks = {0, copyStringRetain, typeRelease, CFCopyDescription, CFEqual, CFHash};

namespace {
CFDictionaryKeyCallBacks bagKeyCallBacks(const CFBagCallBacks *cb) {
    if (cb == nullptr) return kNoKeyCallBacks;
    return {cb->version, cb->retain, cb->release, cb->copyDescription, cb->equal, cb->hash};
}
uintptr_t countOf(const void *v) { return reinterpret_cast<uintptr_t>(v); }
const void *asValue(uintptr_t n) { return reinterpret_cast<const void *>(n); }
}  // namespace

CFTypeID CFBagGetTypeID(void) { return kTypeBag; }

CFBagRef CFBagCreate(CFAllocatorRef alloc, const void **values, CFIndex numValues, const CFBagCallBacks *callBacks) {
    if (numValues < 0 || (values == nullptr && numValues > 0)) return nullptr;
    CFMutableBagRef b = CFBagCreateMutable(alloc, 0, callBacks);
    for (CFIndex i = 0; b != nullptr && i < numValues; i++) CFBagAddValue(b, values[i]);
    if (b != nullptr) header(b)->info &= ~kMutableFlag;
    return b;
}

CFMutableBagRef CFBagCreateMutable(CFAllocatorRef, CFIndex capacity, const CFBagCallBacks *callBacks) {
    CFDictionaryKeyCallBacks keyCB = bagKeyCallBacks(callBacks);
    return static_cast<CFMutableBagRef>(makeTable(kTypeBag, &keyCB, nullptr, true, capacity, "CFBagCreateMutable"));
}

CFIndex CFBagGetCount(CFBagRef theBag) {
    CFIndex n = 0;
    for (const auto &pair : tbl(theBag, kTypeBag, "CFBagGetCount")->table) n += static_cast<CFIndex>(countOf(pair.second));
    return n;
}

CFIndex CFBagGetCountOfValue(CFBagRef theBag, const void *value) {
    TableBody *b = tbl(theBag, kTypeBag, "CFBagGetCountOfValue");
    auto found = b->table.find(value);
    return found != b->table.end() ? static_cast<CFIndex>(countOf(found->second)) : 0;
}

Boolean CFBagContainsValue(CFBagRef theBag, const void *value) { return CFBagGetCountOfValue(theBag, value) > 0; }

void CFBagApplyFunction(CFBagRef theBag, CFBagApplierFunction CF_NOESCAPE applier, void *context) {
    TableBody *b = tbl(theBag, kTypeBag, "CFBagApplyFunction");
    if (applier == nullptr) return;
    std::vector<Table::Pair> pairs(b->table.begin(), b->table.end());
    for (const auto &pair : pairs)
        for (uintptr_t k = 0; k < countOf(pair.second); k++) applier(pair.first, context);
}

void CFBagAddValue(CFMutableBagRef theBag, const void *value) {
    TableBody *b = mtbl(theBag, kTypeBag, "CFBagAddValue");
    checkRoom(b->capacity, static_cast<size_t>(CFBagGetCount(theBag)) + 1, "CFBagAddValue");
    auto found = b->table.find(value);
    if (found == b->table.end()) b->set(value, asValue(1));
    else found->second = asValue(countOf(found->second) + 1);
}

void CFBagRemoveValue(CFMutableBagRef theBag, const void *value) {
    TableBody *b = mtbl(theBag, kTypeBag, "CFBagRemoveValue");
    auto found = b->table.find(value);
    if (found == b->table.end()) return;
    if (countOf(found->second) > 1) found->second = asValue(countOf(found->second) - 1);
    else b->remove(value);
}

void CFBagRemoveAllValues(CFMutableBagRef theBag) { mtbl(theBag, kTypeBag, "CFBagRemoveAllValues")->clear(); }
