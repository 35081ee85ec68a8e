/*
** search_calls.cpp: attribute searches. A search covers the items that exist when it is
** made, passing over keychain files that are missing then; it reads its matches as it is
** stepped, a batch at a time (16 at first, doubling up to kMaxBatch), in keychain order
** then age, each step handing out the next one. A keychain file deleted since has no items
** left to give; any other failure to read a batch (memory, I/O, a busy or damaged file)
** ends the step with its status, so no match is passed over for it. So a listing never
** hands out an item deleted before it began, nor skips one that exists throughout. An item
** deleted while it runs is passed over unless its batch was read before it went (its
** reference then gives errSecItemNotFound); an item added while it runs is not listed;
** an item changed while it runs is listed once, if it still meets the criteria when its
** batch is read.
*/
#include "call_scope.h"
#include "item_store.h"
#include "misuse.h"

#include <algorithm>

using namespace kcstore;

namespace {

OSStatus CriteriaFromList(const SecKeychainAttributeList *list, std::vector<Criterion> &criteria) {
    if (list == nullptr || list->count == 0) return errSecSuccess;
    for (UInt32 i = 0; i < list->count; i++) {
        const SecKeychainAttribute &a = list->attr[i];
        if (a.data == nullptr && a.length != 0) return errSecParam;
        std::string value = a.data != nullptr ? std::string(static_cast<const char *>(a.data), a.length) : std::string();
        criteria.push_back({a.tag, StoredForm(a.tag, std::move(value))});
    }
    return errSecSuccess;
}

constexpr size_t kMaxBatch = 512;

OSStatus CreateSearch(CFTypeRef keychainOrArray, SecItemClass itemClass, const SecKeychainAttributeList *attrList,
                      SecKeychainSearchRef *searchRef) {
    if (searchRef == nullptr) return kNullResultPointer;
    SearchCursor cursor;
    cursor.itemClass = itemClass;
    std::vector<std::string> paths;
    OSStatus status = CriteriaFromList(attrList, cursor.criteria);
    if (status == errSecSuccess) status = KeychainsToSearch(keychainOrArray, paths);
    if (status == errSecSuccess) status = StartListing(paths, itemClass, cursor.criteria, cursor.lastIds);
    if (status != errSecSuccess) return status;
    *searchRef = NewSearchRef(paths, std::move(cursor));
    return *searchRef != nullptr ? errSecSuccess : errSecAllocate;
}

/*
** Reads the search's next batch of matches into its queue, moving on to the next keychain
** when one is done; false when every keychain is done. A keychain deleted since the search
** was made has no items left to give.
*/
OSStatus ReadNextBatch(SecKeychainSearchRef search, bool &more) {
    SearchCursor &cursor = CursorOf(search);
    more = cursor.keychain < cursor.lastIds.size();
    if (!more) return errSecSuccess;
    std::vector<StoredItem> rows;
    int64_t lastId = cursor.lastIds[cursor.keychain];
    OSStatus status = lastId <= cursor.afterId
                          ? errSecSuccess
                          : ListBatch(SearchKeychainPath(search, cursor.keychain), cursor.itemClass, cursor.criteria,
                                      cursor.afterId, lastId, cursor.batch, rows);
    if (status == errSecNoSuchKeychain) status = errSecSuccess;
    if (status != errSecSuccess) return status;
    std::vector<SearchHit> hits;
    hits.reserve(rows.size());
    for (const StoredItem &row : rows) hits.push_back(SearchHit{cursor.keychain, row.uid, row.itemClass});
    QueueHits(search, hits);   /* all or none, before the cursor moves on */
    if (rows.size() < cursor.batch) {
        cursor.keychain++;
        cursor.afterId = 0;
    } else {
        cursor.afterId = rows.back().rowId;
    }
    cursor.batch = std::min(cursor.batch * 2, kMaxBatch);
    return errSecSuccess;
}

OSStatus CopyNext(SecKeychainSearchRef search, SecKeychainItemRef *itemRef) {
    if (search == nullptr || !IsSearch(search)) return errSecInvalidSearchRef;
    if (itemRef == nullptr) return errSecParam;
    SearchHit hit;
    std::string path;
    bool more = true;
    while (!PeekHit(search, hit, path)) {
        OSStatus status = ReadNextBatch(search, more);
        if (status != errSecSuccess) return status;
        if (!more) return errSecItemNotFound;
    }
    SecKeychainRef keychain = HitKeychain(search, hit);
    *itemRef = keychain != nullptr ? NewItemRef(keychain, hit.uid, hit.itemClass) : nullptr;
    if (*itemRef == nullptr) return errSecAllocate;   /* the hit stays for the next step */
    DropHit(search);
    return errSecSuccess;
}

}  // namespace

OSStatus SecKeychainSearchCreateFromAttributes(CFTypeRef keychainOrArray, SecItemClass itemClass,
                                               const SecKeychainAttributeList *attrList,
                                               SecKeychainSearchRef *searchRef) {
    CheckAttributeList(attrList, "SecKeychainSearchCreateFromAttributes");
    CallScope call("SecKeychainSearchCreateFromAttributes");
    call.keychain("keychainOrArray", keychainOrArray).number("itemClass", itemClass).attributes(attrList)
        .output("searchRef", searchRef);
    return call.run([&]() -> OSStatus { return CreateSearch(keychainOrArray, itemClass, attrList, searchRef); });
}

OSStatus SecKeychainSearchCopyNext(SecKeychainSearchRef searchRef, SecKeychainItemRef *itemRef) {
    CallScope call("SecKeychainSearchCopyNext");
    call.output("searchRef", searchRef).output("itemRef", itemRef);
    return call.run([&]() -> OSStatus { return CopyNext(searchRef, itemRef); });
}
