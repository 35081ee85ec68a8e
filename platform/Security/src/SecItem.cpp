/*
** SecItem.cpp: the dictionary-based item calls (SecItemAdd, SecItemCopyMatching,
** SecItemUpdate, SecItemDelete), built on the classic keychain calls of this library.
**
** How a query is read and its items found is in SecItemQuery.h; here the results are built
** from SecKeychainItemCopyContent and SecKeychainItemCreatePersistentReference, each item
** with its own class, and the four bodies run. How each attribute's value travels between
** dictionary and record is in SecItemValues.h.
**
** Every Core Foundation reference made here is held by a CFHolder, so each path releases
** what it made; results handed to the caller leave their holder through release().
*/
#include <Security/Security.h>

#include "SecItemQuery.h"
#include "SecItemValues.h"
#include "call_scope.h"
#include "item_store.h"
#include "sec_session.h"
#include "store_crypto.h"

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

/* The text attributes of each class's primary key: an add fills the missing ones with "". */
const SecItemAttr kGenericKeyText[]  = { kSecAccountItemAttr, kSecServiceItemAttr };
const SecItemAttr kInternetKeyText[] = { kSecAccountItemAttr, kSecSecurityDomainItemAttr,
                                         kSecServerItemAttr, kSecPathItemAttr };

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

/* The keychain of kSecUseKeychain (borrowed), or null for the default; -50 for anything but a
** keychain reference (kCFNull too), as on the Mac. */
OSStatus ReadTargetKeychain(CFDictionaryRef dict, SecKeychainRef *keychain) {
    CFTypeRef value = CFDictionaryGetValue(dict, kSecUseKeychain);
    *keychain = nullptr;
    if (!value) return errSecSuccess;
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
** The class, attributes (its two dates too, which the copy keeps) and secret of the item
** that kSecValueRef names, as the whole of a copy of it. A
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
        if (list.attr[i].data)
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
    status = kcstore::CreateItemFromContent(item.itemClass->itemClass, item.attrs.list(),
                                            static_cast<UInt32>(item.secret.size()),
                                            item.hasSecret ? item.secret.data() : nullptr, item.keychain, nullptr,
                                            added.out(), item.copy ? kcstore::NewDates::AsGiven : kcstore::NewDates::Now);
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
