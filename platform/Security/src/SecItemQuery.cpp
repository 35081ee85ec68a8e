/*
** SecItemQuery.cpp: reading a query dictionary and finding the items it selects, for the
** dictionary item calls (SecItemQuery.h).
**
** Every Core Foundation reference made here is held by a CFHolder, so each path releases
** what it made.
*/
#include "SecItemQuery.h"

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace kcstore {
namespace secitem {
namespace {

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

/* Whether items already holds the item (the same stored item of the same keychain). */
bool Named(const std::vector<Match> &items, SecKeychainItemRef item) {
    for (const Match &named : items)
        if (CFEqual(named.item.get(), item)) return true;
    return false;
}

/*
** Adds the item value names (a reference, persistent-reference data, or a CFArray of them
** when `list`) to query->namedItems, each with its class, once: an item named again (by
** another reference or its persistent reference) is acted on and returned once. Items that
** are gone or of a class the dictionaries do not show are left out. -50 for a value of
** another type.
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
    if (status != errSecSuccess || !item || Named(query->namedItems, item.get())) return status;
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
** The keychains to search: kSecMatchSearchList, else the search list. As on the Mac
** (Security-57740), the list must be a CFArray of keychain references: -50 otherwise.
** kSecUseKeychain names where SecItemAdd adds and plays no part here.
*/
OSStatus ReadScope(CFDictionaryRef dict, ItemQuery *query) {
    CFTypeRef list = CFDictionaryGetValue(dict, kSecMatchSearchList);
    if (!list) return errSecSuccess;
    if (!HasType(list, CFArrayGetTypeID())) return errSecParam;
    CFArrayRef keychains = static_cast<CFArrayRef>(list);
    for (CFIndex i = 0; i < CFArrayGetCount(keychains); i++)
        if (!HasType(CFArrayGetValueAtIndex(keychains, i), SecKeychainGetTypeID())) return errSecParam;
    query->scope = list;
    return errSecSuccess;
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

}  // namespace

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

void ReadReturns(CFDictionaryRef dict, unsigned *returns) {
    *returns = 0;
    for (const ReturnRow &row : kReturnRows) {
        CFTypeRef value = CFDictionaryGetValue(dict, *row.key);
        if (value && CFEqual(value, kCFBooleanTrue)) *returns |= row.bit;
    }
}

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

}  // namespace secitem
}  // namespace kcstore
