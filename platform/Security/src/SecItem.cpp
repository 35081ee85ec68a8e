/*
** SecItem.cpp: the dictionary-based item calls (SecItemAdd, SecItemCopyMatching,
** SecItemUpdate, SecItemDelete), built on the classic keychain calls of this library.
**
** A query dictionary is read into an ItemQuery: either the items it names itself
** (kSecValueRef, kSecValuePersistentRef, kSecUseItemList), or the item class, the attribute
** records to match (bytes in the stored formats of SecKeychainItem.h), the keychains to
** search and the items of kSecMatchItemList the matches are filtered by; then the match
** limit and the return kinds. A search's matches come from one SecKeychainSearch over those
** keychains; the results are built from SecKeychainItemCopyContent and
** SecKeychainItemCreatePersistentReference, each item with its own class. Keys that are not
** item attributes of the class, and match options the store has no use for, are ignored.
**
** How each attribute's value travels between dictionary and record is in SecItemValues.h.
**
** Every Core Foundation reference made here is held by a CFHolder, so each path releases
** what it made; results handed to the caller leave their holder through release().
*/
#include <Security/Security.h>

#include "SecItemValues.h"
#include "call_scope.h"
#include "sec_session.h"
#include "store_crypto.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using kcstore::CallScope;
using namespace kcstore::secitem;

namespace {

/* ---------------------------------------------------------------- ownership ---- */

/* Owns one reference to a Core Foundation object (or none). */
template <typename Ref>
class CFHolder {
public:
    CFHolder() = default;
    explicit CFHolder(Ref ref) : ref_(ref) {}  // takes over ref (a Create/Copy result)
    CFHolder(const CFHolder &other) : ref_(other.ref_) { if (ref_) CFRetain(ref_); }
    CFHolder(CFHolder &&other) noexcept : ref_(other.release()) {}
    CFHolder &operator=(CFHolder other) noexcept { std::swap(ref_, other.ref_); return *this; }
    ~CFHolder() { if (ref_) CFRelease(ref_); }

    Ref get() const { return ref_; }
    Ref *out() { reset(); return &ref_; }  // for a Copy call's output argument
    void reset() { if (ref_) CFRelease(ref_); ref_ = nullptr; }
    Ref release() { Ref ref = ref_; ref_ = nullptr; return ref; }  // hands the reference on
    explicit operator bool() const { return ref_ != nullptr; }

private:
    Ref ref_ = nullptr;
};

using ItemHolder = CFHolder<SecKeychainItemRef>;


/* The text attributes of each class's primary key: an add fills the missing ones with "". */
const SecItemAttr kGenericKeyText[]  = { kSecAccountItemAttr, kSecServiceItemAttr };
const SecItemAttr kInternetKeyText[] = { kSecAccountItemAttr, kSecSecurityDomainItemAttr,
                                         kSecServerItemAttr, kSecPathItemAttr };

/* ---------------------------------------------------------------- the query ---- */

enum : unsigned { kReturnData = 1, kReturnAttributes = 2, kReturnRef = 4, kReturnPersistentRef = 8 };

struct ReturnRow { const CFStringRef *key; unsigned bit; };

const ReturnRow kReturnRows[] = {
    { &kSecReturnData,          kReturnData          },
    { &kSecReturnAttributes,    kReturnAttributes    },
    { &kSecReturnRef,           kReturnRef           },
    { &kSecReturnPersistentRef, kReturnPersistentRef },
};

const long kNoLimit = -1;

/* One item a query selected, with the row of its class. */
struct Match {
    ItemHolder      item;
    const ClassRow *itemClass;
};

/*
** What a query dictionary asks for, read once. A query either names its items itself
** (kSecValueRef, kSecValuePersistentRef, kSecUseItemList: `named`, no class, no criteria,
** no keychain searched) or searches: the class, the attribute records to match, the
** keychains (kSecMatchSearchList, else the search list) and optionally the items of
** kSecMatchItemList the matches are filtered by.
*/
struct ItemQuery {
    bool               named = false;
    std::vector<Match> namedItems;        // the items a naming query names, in order
    const ClassRow    *itemClass = nullptr;
    AttributeSet       attrs;
    CFTypeRef          scope = nullptr;   // CFArray of keychains, or null: the search list
    bool               filtered = false;  // only the items in `only` may match
    std::vector<std::string> only;        // persistent-reference bytes of those items
    long               limit = 1;         // kNoLimit for all
    bool               single = true;     // limit one: a bare result rather than an array
    unsigned           returns = 0;       // kReturn* bits
};

/*
** The class row of dict's kSecClass: -50 when missing or unknown. The certificate, key and
** identity rows come back too (no store holds such items, so a search finds none of them).
*/
OSStatus ReadClass(CFDictionaryRef dict, const ClassRow **row) {
    CFTypeRef value = CFDictionaryGetValue(dict, kSecClass);
    if (!value) return errSecParam;
    for (const ClassRow &candidate : kClassRows) {
        if (!CFEqual(value, *candidate.name)) continue;
        *row = &candidate;
        return errSecSuccess;
    }
    return errSecParam;
}

const ClassRow *ClassRowOf(SecItemClass itemClass) {
    for (const ClassRow &row : kClassRows) if (row.itemClass && row.itemClass == itemClass) return &row;
    return nullptr;
}

/* A return key asks only when its value is kCFBooleanTrue; any other value is no request. */
void ReadReturns(CFDictionaryRef dict, unsigned *returns) {
    *returns = 0;
    for (const ReturnRow &row : kReturnRows) {
        CFTypeRef value = CFDictionaryGetValue(dict, *row.key);
        if (value && CFEqual(value, kCFBooleanTrue)) *returns |= row.bit;
    }
}

/*
** kSecMatchLimit: one (default, and any other text), all, or a CFNumber from 0 (nothing can
** match) up (1 behaves as one); -50 for a negative number or a value of another type.
*/
OSStatus ReadLimit(CFDictionaryRef dict, ItemQuery *query) {
    CFTypeRef value = CFDictionaryGetValue(dict, kSecMatchLimit);
    SInt64 number = 0;
    if (!value || HasType(value, CFStringGetTypeID())) {
        if (value && CFEqual(value, kSecMatchLimitAll)) query->limit = kNoLimit;
    } else if (HasType(value, CFNumberGetTypeID()) &&
               CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number) && number >= 0) {
        query->limit = number > LONG_MAX ? LONG_MAX : static_cast<long>(number);
    } else {
        return errSecParam;
    }
    query->single = query->limit == 1;
    return errSecSuccess;
}

/*
** Whether the status of reaching an item means that it names no item now (a deleted item, a
** keychain file that is gone, with persistent-reference data also bytes that are no
** reference) rather than a failure: memory, I/O or a damaged keychain keep their status, as
** leaving the item out would change which items a query selects.
*/
bool NoSuchItem(OSStatus status, bool fromReferenceData) {
    return status == errSecItemNotFound || status == errSecNoSuchKeychain ||
           (fromReferenceData && status == errSecDecode);
}

/* The persistent-reference bytes of an item, or the status of making them. */
OSStatus PersistentBytes(SecKeychainItemRef item, std::string *bytes) {
    CFHolder<CFDataRef> data;
    OSStatus status = SecKeychainItemCreatePersistentReference(item, data.out());
    if (status != errSecSuccess) return status;
    return DataBytes(data.get(), bytes) ? errSecSuccess : errSecAllocate;
}

/*
** The item an item reference or persistent-reference data stands for (a new reference in
** *item): -50 for a value of another type; success with *item null when it names no item
** now (unknown bytes, a deleted item); any other failure to resolve it, its status.
*/
OSStatus ResolveItem(CFTypeRef value, ItemHolder *item) {
    if (HasType(value, SecKeychainItemGetTypeID())) {
        *item = ItemHolder(static_cast<SecKeychainItemRef>(const_cast<void *>(CFRetain(value))));
        return errSecSuccess;
    }
    if (!HasType(value, CFDataGetTypeID())) return errSecParam;
    OSStatus status = SecKeychainItemCopyFromPersistentReference(static_cast<CFDataRef>(value), item->out());
    if (status == errSecSuccess) return errSecSuccess;
    item->reset();
    return NoSuchItem(status, true) ? errSecSuccess : status;
}

/*
** Adds the item value names (a reference, persistent-reference data, or a CFArray of them
** when `list`) to query->namedItems, each with its class; items that are gone or of a
** class the dictionaries do not show are left out. -50 for a value of another type.
*/
OSStatus AddNamedItems(CFTypeRef value, bool list, ItemQuery *query) {
    if (list && HasType(value, CFArrayGetTypeID())) {
        CFArrayRef members = static_cast<CFArrayRef>(value);
        for (CFIndex i = 0; i < CFArrayGetCount(members); ++i) {
            OSStatus status = AddNamedItems(CFArrayGetValueAtIndex(members, i), false, query);
            if (status != errSecSuccess) return status;
        }
        return errSecSuccess;
    }
    ItemHolder item;
    OSStatus status = ResolveItem(value, &item);
    if (status != errSecSuccess || !item) return status;
    SecItemClass itemClass{};
    status = SecKeychainItemCopyContent(item.get(), &itemClass, nullptr, nullptr, nullptr);
    if (status != errSecSuccess) return NoSuchItem(status, false) ? errSecSuccess : status;
    const ClassRow *row = ClassRowOf(itemClass);
    if (row) query->namedItems.push_back(Match{ std::move(item), row });
    return errSecSuccess;
}

/* The items the query names itself: kSecValueRef, kSecValuePersistentRef, kSecUseItemList. */
OSStatus ReadNamedItems(CFDictionaryRef dict, ItemQuery *query) {
    const struct { const CFStringRef *key; bool list; } kNamingKeys[] = {
        { &kSecValueRef, false }, { &kSecValuePersistentRef, false }, { &kSecUseItemList, true },
    };
    for (const auto &naming : kNamingKeys) {
        CFTypeRef value = CFDictionaryGetValue(dict, *naming.key);
        if (!value) continue;
        query->named = true;
        OSStatus status = AddNamedItems(value, naming.list, query);
        if (status != errSecSuccess) return status;
    }
    return errSecSuccess;
}

/*
** kSecMatchItemList: a CFArray of item references or persistent-reference data (-50 else).
** A member that names no item now filters nothing in; one that cannot be read (memory) fails
** the call, as the filter without it would select other items than the caller's.
*/
OSStatus ReadItemFilter(CFDictionaryRef dict, ItemQuery *query) {
    CFTypeRef value = CFDictionaryGetValue(dict, kSecMatchItemList);
    if (!value) return errSecSuccess;
    if (!HasType(value, CFArrayGetTypeID())) return errSecParam;
    query->filtered = true;
    CFArrayRef members = static_cast<CFArrayRef>(value);
    for (CFIndex i = 0; i < CFArrayGetCount(members); ++i) {
        ItemHolder item;
        std::string bytes;
        OSStatus status = ResolveItem(CFArrayGetValueAtIndex(members, i), &item);
        if (status == errSecSuccess && item) status = PersistentBytes(item.get(), &bytes);
        if (status == errSecSuccess && item) query->only.push_back(std::move(bytes));
        else if (status != errSecSuccess && !NoSuchItem(status, false)) return status;
    }
    return errSecSuccess;
}

/*
** The keychains to search: kSecMatchSearchList (a CFArray of keychains), else the search
** list. kSecUseKeychain names where SecItemAdd adds and plays no part here.
*/
OSStatus ReadScope(CFDictionaryRef dict, ItemQuery *query) {
    CFTypeRef list = CFDictionaryGetValue(dict, kSecMatchSearchList);
    if (list && list != kCFNull) {
        if (!HasType(list, CFArrayGetTypeID())) return errSecParam;
        query->scope = list;
    }
    return errSecSuccess;
}

/* Reads a whole query dictionary; one that names its items needs nothing of a search. */
OSStatus ReadQuery(CFDictionaryRef dict, ItemQuery *query) {
    if (!HasType(dict, CFDictionaryGetTypeID())) return errSecParam;
    OSStatus status = ReadNamedItems(dict, query);
    if (status == errSecSuccess && !query->named) {
        status = ReadClass(dict, &query->itemClass);
        if (status == errSecSuccess) status = ReadAttributes(dict, query->itemClass->mask, &query->attrs);
        if (status == errSecSuccess) status = ReadItemFilter(dict, query);
        if (status == errSecSuccess) status = ReadScope(dict, query);
    }
    if (status == errSecSuccess) status = ReadLimit(dict, query);
    ReadReturns(dict, &query->returns);
    return status;
}

/* -------------------------------------------------------------- finding items ---- */

/*
** Whether a match may be kept (*allowed): always without a filter, else when it is one of the
** listed items. Each listed item is kept once (its keychain may be searched more than once).
** A match deleted since the search gave it is not kept; one whose persistent reference
** cannot be made otherwise gives that status: passing it over would change which items the
** call acts on.
*/
OSStatus Allowed(ItemQuery &query, SecKeychainItemRef item, bool *allowed) {
    *allowed = !query.filtered;
    if (!query.filtered) return errSecSuccess;
    std::string bytes;
    OSStatus status = PersistentBytes(item, &bytes);
    if (status != errSecSuccess) return NoSuchItem(status, false) ? errSecSuccess : status;
    for (auto it = query.only.begin(); it != query.only.end(); ++it) {
        if (*it != bytes) continue;
        query.only.erase(it);
        *allowed = true;
        break;
    }
    return errSecSuccess;
}

bool Below(long limit, size_t count) { return limit == kNoLimit || static_cast<long>(count) < limit; }

/*
** Appends the query's matches to items, at most query.limit of them (kNoLimit: all), in
** the order they are named or searched. No match is not an error here: items stays as it was.
*/
OSStatus FindItems(ItemQuery &query, std::vector<Match> *items) {
    if (query.named) {
        for (Match &named : query.namedItems) {
            if (!Below(query.limit, items->size())) break;
            items->push_back(std::move(named));
        }
        return errSecSuccess;
    }
    if (!query.itemClass->itemClass || (query.filtered && query.only.empty())) return errSecSuccess;
    CFHolder<SecKeychainSearchRef> search;
    OSStatus status = SecKeychainSearchCreateFromAttributes(query.scope, query.itemClass->itemClass,
                                                            query.attrs.list(), search.out());
    if (status == errSecItemNotFound) return errSecSuccess;
    while (status == errSecSuccess && Below(query.limit, items->size())) {
        ItemHolder item;
        bool allowed = false;
        status = SecKeychainSearchCopyNext(search.get(), item.out());
        if (status == errSecSuccess) status = Allowed(query, item.get(), &allowed);
        if (status == errSecSuccess && allowed) items->push_back(Match{ std::move(item), query.itemClass });
    }
    return status == errSecItemNotFound ? errSecSuccess : status;
}

/* ------------------------------------------------------------ building results ---- */

/* Sets key to value in dict and gives up the own reference; a null value sets nothing. */
void SetOwned(CFMutableDictionaryRef dict, CFStringRef key, CFTypeRef value) {
    CFHolder<CFTypeRef> owned(value);
    if (owned) CFDictionarySetValue(dict, key, owned.get());
}

/* The rows of the class, as a tag list for SecKeychainItemCopyContent. */
std::vector<SecKeychainAttribute> ClassTags(unsigned mask, std::vector<const AttrRow *> *rows) {
    std::vector<SecKeychainAttribute> tags;
    for (const AttrRow &row : kAttrRows) {
        if (!(row.classes & mask)) continue;
        tags.push_back(SecKeychainAttribute{ row.tag, 0, nullptr });
        rows->push_back(&row);
    }
    return tags;
}

/*
** The attribute values made for the items of one result, so that an item whose attribute
** holds the same bytes as the previous item's gets the same (immutable) value, retained,
** instead of a copy: items of one service share their service, label, creator and often
** their dates. A value depends on nothing but its row's format and its bytes.
*/
class SharedValues {
public:
    /* The value of row (an index into kAttrRows) for attr: the previous one when the bytes
    ** are the same, else a new one. Owned by the caller; null as NewAttributeValue gives. */
    CFTypeRef copy(size_t row, const AttrRow &format, const SecKeychainAttribute &attr, bool *lost) {
        Last &last = last_[row];
        const char *bytes = static_cast<const char *>(attr.data);
        *lost = false;
        if (bytes && last.value && last.bytes.compare(0, std::string::npos, bytes, attr.length) == 0)
            return CFRetain(last.value.get());
        CFHolder<CFTypeRef> value(NewAttributeValue(format.format, attr, lost));
        if (!bytes || !value) return value.release();
        last.value.reset();   /* the bytes and the value change together, or neither */
        last.bytes.assign(bytes, attr.length);
        last.value = value;
        return value.release();
    }

private:
    struct Last {
        std::string         bytes;
        CFHolder<CFTypeRef> value;
    };
    Last last_[std::size(kAttrRows)];
};

/* The value of row for attr, shared with the previous item's when shared is given; null
** with *lost set when it was not made for want of memory. */
CFTypeRef NewRowValue(SharedValues *shared, const AttrRow *const *rows, size_t i, const SecKeychainAttribute &attr,
                      bool *lost) {
    if (!shared) return NewAttributeValue(rows[i]->format, attr, lost);
    return shared->copy(static_cast<size_t>(rows[i] - kAttrRows), *rows[i], attr, lost);
}

/*
** A new dictionary of the item's class and set attributes, texts of length 0 left out, or
** null with *status set. A text whose bytes are not UTF-8 is kCFNull in a generic
** password's dictionary and left out of an internet password's, as on a Mac. shared, when
** given, lends values equal to the previous item's. A value that memory ran out for fails
** the whole dictionary (errSecAllocate): a result never leaves out what the item holds.
*/
CFMutableDictionaryRef CopyAttributes(SecKeychainItemRef item, const ClassRow &itemClass, OSStatus *status,
                                      SharedValues *shared = nullptr) {
    std::vector<const AttrRow *> rows;
    std::vector<SecKeychainAttribute> tags = ClassTags(itemClass.mask, &rows);
    SecKeychainAttributeList list = { static_cast<UInt32>(tags.size()), tags.data() };
    *status = SecKeychainItemCopyContent(item, nullptr, &list, nullptr, nullptr);
    if (*status != errSecSuccess) return nullptr;
    struct Freer { SecKeychainAttributeList *list; ~Freer() { SecKeychainItemFreeContent(list, nullptr); } } freer{&list};
    CFHolder<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(kCFAllocatorDefault, 0,
                                                                    &kCFTypeDictionaryKeyCallBacks,
                                                                    &kCFTypeDictionaryValueCallBacks));
    if (dict) {
        CFDictionarySetValue(dict.get(), kSecClass, *itemClass.name);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i]->format == kFormatText && list.attr[i].length == 0) continue;
            bool lost = false;
            CFHolder<CFTypeRef> value(NewRowValue(shared, rows.data(), i, list.attr[i], &lost));
            if (lost) {
                *status = errSecAllocate;
                return nullptr;
            }
            if (value && (value.get() != kCFNull || itemClass.mask == kGeneric))
                CFDictionarySetValue(dict.get(), *rows[i]->key, value.get());
        }
    } else {
        *status = errSecAllocate;
    }
    return dict.release();
}

/* A new CFData of the item's secret, or null with *status set. */
CFDataRef CopySecret(SecKeychainItemRef item, OSStatus *status) {
    UInt32 length = 0;
    void *data = nullptr;
    *status = SecKeychainItemCopyContent(item, nullptr, nullptr, &length, &data);
    if (*status != errSecSuccess) return nullptr;
    CFDataRef secret = CFDataCreate(kCFAllocatorDefault, static_cast<const UInt8 *>(data), length);
    SecKeychainItemFreeContent(nullptr, data);
    if (!secret) *status = errSecAllocate;
    return secret;
}

CFDataRef CopyPersistentRef(SecKeychainItemRef item, OSStatus *status) {
    CFDataRef data = nullptr;
    *status = SecKeychainItemCreatePersistentReference(item, &data);
    return data;
}

/* A new value of one return kind for the item, or null with *status set. */
CFTypeRef CopyReturnValue(SecKeychainItemRef item, const ClassRow &itemClass, unsigned kind, OSStatus *status,
                          SharedValues *shared) {
    *status = errSecSuccess;
    switch (kind) {
    case kReturnData:          return CopySecret(item, status);
    case kReturnAttributes:    return CopyAttributes(item, itemClass, status, shared);
    case kReturnRef:           return CFRetain(item);
    case kReturnPersistentRef: return CopyPersistentRef(item, status);
    }
    return nullptr;
}

/* Adds the entries of the value kinds to a result dictionary (attributes are merged in). */
OSStatus FillResultDictionary(CFMutableDictionaryRef dict, SecKeychainItemRef item,
                              const ClassRow &itemClass, unsigned returns) {
    static const ReturnRow kValueKeys[] = {
        { &kSecValueRef, kReturnRef }, { &kSecValuePersistentRef, kReturnPersistentRef },
        { &kSecValueData, kReturnData },
    };
    OSStatus status = errSecSuccess;
    for (const ReturnRow &row : kValueKeys) {
        if (!(returns & row.bit)) continue;
        SetOwned(dict, *row.key, CopyReturnValue(item, itemClass, row.bit, &status, nullptr));
        if (status != errSecSuccess) return status;
    }
    return errSecSuccess;
}

/*
** A new result for one item (caller releases): the bare value when one kind is asked for,
** else a dictionary of the attributes (when asked) and the kSecValue… entries. shared, when
** given, lends attribute values equal to the previous item's.
*/
CFTypeRef CopyItemResult(SecKeychainItemRef item, const ClassRow &itemClass, unsigned returns, OSStatus *status,
                         SharedValues *shared = nullptr) {
    if (returns == 0) returns = kReturnRef;
    if ((returns & (returns - 1)) == 0) return CopyReturnValue(item, itemClass, returns, status, shared);
    CFHolder<CFMutableDictionaryRef> dict;
    if (returns & kReturnAttributes) {
        *dict.out() = CopyAttributes(item, itemClass, status, shared);
    } else {
        *dict.out() = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                &kCFTypeDictionaryValueCallBacks);
        *status = dict ? errSecSuccess : errSecAllocate;
    }
    if (*status == errSecSuccess) *status = FillResultDictionary(dict.get(), item, itemClass, returns);
    return *status == errSecSuccess ? dict.release() : nullptr;
}

/*
** A new CFArray of the results of every item, or null with *status set. A long listing lets
** other processes change the file between its items, so an item deleted since it was found
** is left out, as a search passes over it.
*/
CFTypeRef CopyArrayResult(const std::vector<Match> &items, unsigned returns, OSStatus *status) {
    CFHolder<CFMutableArrayRef> array(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
    *status = array ? errSecSuccess : errSecAllocate;
    SharedValues shared;
    for (size_t i = 0; *status == errSecSuccess && i < items.size(); ++i) {
        CFHolder<CFTypeRef> value(CopyItemResult(items[i].item.get(), *items[i].itemClass, returns, status, &shared));
        if (*status == errSecItemNotFound) *status = errSecSuccess;   /* deleted since it was found */
        if (value) CFArrayAppendValue(array.get(), value.get());
    }
    return *status == errSecSuccess ? array.release() : nullptr;
}

/* ------------------------------------------------------------------- adding ---- */

/* An empty byte for a secret or attribute of length 0, whose pointer must not be null. */
const char kEmpty[1] = { 0 };

/*
** The secret of kSecValueData: CFData, or (with textOk, as SecItemAdd takes it) CFString as
** UTF-8; -50 for another type.
*/
OSStatus ReadSecret(CFDictionaryRef dict, bool textOk, bool *present, std::string *secret) {
    CFTypeRef value = CFDictionaryGetValue(dict, kSecValueData);
    *present = value != nullptr;
    if (!value) return errSecSuccess;
    if (!textOk && !HasType(value, CFDataGetTypeID())) return errSecParam;
    return TextOrDataBytes(value, secret) ? errSecSuccess : errSecParam;
}

/* Empty values for missing primary-key texts, and the label when none is given. */
void CompleteNewItem(const ClassRow &itemClass, AttributeSet *attrs) {
    const bool generic = itemClass.itemClass == kSecGenericPasswordItemClass;
    const SecItemAttr *keys = generic ? kGenericKeyText : kInternetKeyText;
    const size_t count = generic ? std::size(kGenericKeyText) : std::size(kInternetKeyText);
    for (size_t i = 0; i < count; ++i)
        if (!attrs->has(keys[i])) attrs->add(keys[i], std::string());
    const std::string *source = attrs->find(itemClass.labelSource);
    if (!attrs->has(kSecLabelItemAttr) && source && !source->empty())
        attrs->add(kSecLabelItemAttr, std::string(*source));
}

/* The keychain of kSecUseKeychain (borrowed), or null for the default; -50 for another type. */
OSStatus ReadTargetKeychain(CFDictionaryRef dict, SecKeychainRef *keychain) {
    CFTypeRef value = CFDictionaryGetValue(dict, kSecUseKeychain);
    *keychain = nullptr;
    if (!value || value == kCFNull) return errSecSuccess;
    if (!HasType(value, SecKeychainGetTypeID())) return errSecParam;
    *keychain = static_cast<SecKeychainRef>(const_cast<void *>(value));
    return errSecSuccess;
}

/* What an add dictionary describes. */
struct NewItem {
    const ClassRow *itemClass = nullptr;
    AttributeSet    attrs;
    bool            hasSecret = false;
    std::string     secret;
    bool            copy = false;        // a copy of kSecValueRef's item
    unsigned        returns = 0;
    SecKeychainRef  keychain = nullptr;  // borrowed from the dictionary; null: the default keychain
};

/*
** The class, attributes (its creation date too; the copy gets a modification date of its
** own) and secret of the item that kSecValueRef names, as the whole of a copy of it. A
** kSecClass of the dictionary must agree with the item's class (-50 otherwise).
*/
OSStatus ReadSourceItem(CFDictionaryRef dict, CFTypeRef value, NewItem *item) {
    if (!HasType(value, SecKeychainItemGetTypeID())) return errSecParam;
    SecKeychainItemRef source = static_cast<SecKeychainItemRef>(const_cast<void *>(value));
    SecItemClass itemClass{};
    OSStatus status = SecKeychainItemCopyContent(source, &itemClass, nullptr, nullptr, nullptr);
    if (status != errSecSuccess) return status;
    item->itemClass = ClassRowOf(itemClass);
    if (!item->itemClass) return errSecUnimplemented;
    CFTypeRef named = CFDictionaryGetValue(dict, kSecClass);
    if (named && !CFEqual(named, *item->itemClass->name)) return errSecParam;
    std::vector<const AttrRow *> rows;
    std::vector<SecKeychainAttribute> tags = ClassTags(item->itemClass->mask, &rows);
    SecKeychainAttributeList list = { static_cast<UInt32>(tags.size()), tags.data() };
    UInt32 length = 0;
    void *data = nullptr;
    status = SecKeychainItemCopyContent(source, nullptr, &list, &length, &data);
    if (status != errSecSuccess) return status;
    for (size_t i = 0; i < rows.size(); ++i)
        if (list.attr[i].data && rows[i]->key != &kSecAttrModificationDate)
            item->attrs.add(static_cast<SecItemAttr>(list.attr[i].tag), std::string(static_cast<const char *>(list.attr[i].data),
                                                          list.attr[i].length));
    item->copy = true;
    item->hasSecret = true;
    item->secret.assign(static_cast<const char *>(data), length);
    SecKeychainItemFreeContent(&list, data);
    return errSecSuccess;
}

/*
** Reads an add dictionary: a copy of kSecValueRef's item (the dictionary's attributes and
** data then play no part), or kSecClass, the attributes and the secret. Certificates, keys
** and identities cannot be stored here (-4).
*/
OSStatus ReadNewItem(CFDictionaryRef dict, NewItem *item) {
    if (!HasType(dict, CFDictionaryGetTypeID())) return errSecParam;
    CFTypeRef source = CFDictionaryGetValue(dict, kSecValueRef);
    OSStatus status = source ? ReadSourceItem(dict, source, item) : ReadClass(dict, &item->itemClass);
    if (status == errSecSuccess && !item->itemClass->itemClass) status = errSecUnimplemented;
    if (status == errSecSuccess && !item->copy) {
        status = ReadAttributes(dict, item->itemClass->mask, &item->attrs);
        if (status == errSecSuccess) status = ReadSecret(dict, true, &item->hasSecret, &item->secret);
    }
    ReadReturns(dict, &item->returns);
    if (status == errSecSuccess) status = ReadTargetKeychain(dict, &item->keychain);
    return status;
}

/* A new CFArray holding the one item, what SecItemAdd gives for a copy; null with *status set. */
CFTypeRef CopyItemArray(SecKeychainItemRef item, OSStatus *status) {
    const void *members[] = { item };
    CFArrayRef array = CFArrayCreate(kCFAllocatorDefault, members, 1, &kCFTypeArrayCallBacks);
    *status = array ? errSecSuccess : errSecAllocate;
    return array;
}

/* ---------------------------------------------------------- the four bodies ---- */

/*
** Ends the call's reads as it goes: declared after what a call found, it lets go of the file
** before those are released (100,000 matches take tens of milliseconds, which a writer in
** another process would otherwise wait for on top of the read slice).
*/
struct ReadsEndFirst {
    ReadsEndFirst() = default;
    ReadsEndFirst(const ReadsEndFirst &) = delete;
    ReadsEndFirst &operator=(const ReadsEndFirst &) = delete;
    ~ReadsEndFirst() { kcstore::Database::EndCallReads(); }
};

OSStatus CopyMatching(CFDictionaryRef query, CFTypeRef *result) {
    ItemQuery parsed;
    std::vector<Match> items;
    ReadsEndFirst readsEnd;
    OSStatus status = ReadQuery(query, &parsed);
    if (status == errSecSuccess && (parsed.returns & kReturnData) && parsed.limit == kNoLimit)
        status = errSecParam;   /* no secrets of every match at once, as on a Mac */
    if (status == errSecSuccess) status = FindItems(parsed, &items);
    if (status == errSecSuccess && items.empty()) status = errSecItemNotFound;
    if (status != errSecSuccess || !result) return status;
    CFTypeRef value = parsed.single
        ? CopyItemResult(items.front().item.get(), *items.front().itemClass, parsed.returns, &status)
        : CopyArrayResult(items, parsed.returns, &status);
    if (status == errSecSuccess) *result = value;
    return status;
}

OSStatus Add(CFDictionaryRef attributes, CFTypeRef *result) {
    NewItem item;
    OSStatus status = ReadNewItem(attributes, &item);
    if (status != errSecSuccess) {
        kcstore::Wipe(item.secret);
        return status;
    }
    if (!item.copy) CompleteNewItem(*item.itemClass, &item.attrs);
    ItemHolder added;
    kcstore::ChangeBatch batch;   /* the item stays only when its result could be made too */
    status = SecKeychainItemCreateFromContent(item.itemClass->itemClass, item.attrs.list(),
                                              static_cast<UInt32>(item.secret.size()),
                                              item.hasSecret ? item.secret.data() : nullptr, item.keychain,
                                              nullptr, added.out());
    kcstore::Wipe(item.secret);
    CFHolder<CFTypeRef> value;
    if (status == errSecSuccess && result)
        *value.out() = item.copy ? CopyItemArray(added.get(), &status)
                                 : CopyItemResult(added.get(), *item.itemClass, item.returns, &status);
    if (status == errSecSuccess) status = batch.commit();
    if (status == errSecSuccess && result) *result = value.release();
    return status;
}

OSStatus Update(CFDictionaryRef query, CFDictionaryRef attributesToUpdate) {
    ItemQuery parsed;
    std::string secret;
    bool hasSecret = false;
    std::vector<Match> items;
    OSStatus status = ReadQuery(query, &parsed);
    if (status == errSecSuccess && !HasType(attributesToUpdate, CFDictionaryGetTypeID())) status = errSecParam;
    if (status == errSecSuccess && parsed.itemClass) {
        AttributeSet checked;   /* a bad value is refused before any search */
        status = ReadAttributes(attributesToUpdate, parsed.itemClass->mask, &checked);
    }
    if (status == errSecSuccess) status = ReadSecret(attributesToUpdate, false, &hasSecret, &secret);
    if (status == errSecSuccess) status = FindItems(parsed, &items);
    if (status == errSecSuccess && items.empty()) status = errSecItemNotFound;
    const void *data = hasSecret ? (secret.empty() ? kEmpty : secret.data()) : nullptr;
    kcstore::ChangeBatch batch;   /* every selected match changes, or none does */
    for (size_t i = 0; status == errSecSuccess && i < items.size(); ++i) {
        AttributeSet changes;   /* read for each match's class: named items may differ */
        status = ReadAttributes(attributesToUpdate, items[i].itemClass->mask, &changes);
        if (status == errSecSuccess)
            status = SecKeychainItemModifyAttributesAndData(items[i].item.get(), changes.list(),
                                                            static_cast<UInt32>(secret.size()), data);
    }
    if (status == errSecSuccess) status = batch.commit();
    kcstore::Wipe(secret);
    return status;
}

OSStatus Delete(CFDictionaryRef query) {
    ItemQuery parsed;
    std::vector<Match> items;
    OSStatus status = ReadQuery(query, &parsed);
    if (status == errSecSuccess) status = FindItems(parsed, &items);
    if (status == errSecSuccess && items.empty()) status = errSecItemNotFound;
    kcstore::ChangeBatch batch;   /* every selected match goes, or none does */
    for (size_t i = 0; status == errSecSuccess && i < items.size(); ++i)
        status = SecKeychainItemDelete(items[i].item.get());
    if (status == errSecSuccess) status = batch.commit();
    return status;
}

}  // namespace

/* ------------------------------------------------------------ the four calls ---- */

/* Each call presets *result to null, so a forced status also leaves no result behind. */

OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef *result) {
    if (result) *result = nullptr;
    CallScope call("SecItemCopyMatching");
    call.output("query", query).output("result", result);
    return call.run([&]() -> OSStatus { return CopyMatching(query, result); });
}

OSStatus SecItemAdd(CFDictionaryRef attributes, CFTypeRef *result) {
    if (result) *result = nullptr;
    CallScope call("SecItemAdd");
    call.output("attributes", attributes).output("result", result);
    return call.run([&]() -> OSStatus { return Add(attributes, result); });
}

OSStatus SecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributesToUpdate) {
    CallScope call("SecItemUpdate");
    call.output("query", query).output("attributesToUpdate", attributesToUpdate);
    return call.run([&]() -> OSStatus { return Update(query, attributesToUpdate); });
}

OSStatus SecItemDelete(CFDictionaryRef query) {
    CallScope call("SecItemDelete");
    call.output("query", query);
    return call.run([&]() -> OSStatus { return Delete(query); });
}
