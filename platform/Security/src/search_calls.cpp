/*
** search_calls.cpp: attribute searches. A search takes its matches when it is made, passing
** over keychains that cannot be opened; each step makes a reference to the next one that
** still exists.
*/
#include "call_scope.h"
#include "item_store.h"
#include "misuse.h"

using namespace kcstore;

namespace {

OSStatus CriteriaFromList(const SecKeychainAttributeList *list, std::vector<Criterion> &criteria) {
    if (list == nullptr || list->count == 0) return errSecSuccess;
    if (list->attr == nullptr) return errSecParam;
    for (UInt32 i = 0; i < list->count; i++) {
        const SecKeychainAttribute &a = list->attr[i];
        if (a.data == nullptr && a.length != 0) return errSecParam;
        std::string value = a.data != nullptr ? std::string(static_cast<const char *>(a.data), a.length) : std::string();
        criteria.push_back({a.tag, StoredForm(a.tag, std::move(value))});
    }
    return errSecSuccess;
}

OSStatus CreateSearch(CFTypeRef keychainOrArray, SecItemClass itemClass, const SecKeychainAttributeList *attrList,
                      SecKeychainSearchRef *searchRef) {
    if (searchRef == nullptr) return errSecParam;
    std::vector<Criterion> criteria;
    std::vector<std::string> paths;
    std::vector<SearchHit> hits;
    OSStatus status = CriteriaFromList(attrList, criteria);
    if (status == errSecSuccess) status = KeychainsToSearch(keychainOrArray, paths);
    if (status == errSecSuccess) status = FindInKeychains(paths, itemClass, criteria, 0, true, hits);
    if (status != errSecSuccess) return status;
    *searchRef = NewSearchRef(paths, std::move(hits));
    return *searchRef != nullptr ? errSecSuccess : errSecAllocate;
}

/*
** Steps over matches deleted since the search was made, and those of a keychain file
** deleted since. Any other failure to tell whether a match still exists (memory, I/O, a
** busy or damaged file) ends the step with its status: a match is never passed over for it,
** and the next step tries it again.
*/
OSStatus CopyNext(SecKeychainSearchRef search, SecKeychainItemRef *itemRef) {
    if (search == nullptr || !IsSearch(search)) return errSecInvalidSearchRef;
    if (itemRef == nullptr) return errSecParam;
    SearchHit hit;
    std::string path;
    while (PeekHit(search, hit, path)) {
        OpenKeychain open;
        OSStatus status = Connect(path, open);
        if (status == errSecSuccess) status = open.db->hasItem(hit.uid);
        if (status == errSecItemNotFound || status == errSecNoSuchKeychain) {
            DropHit(search);
            continue;
        }
        if (status != errSecSuccess) return status;
        SecKeychainRef keychain = HitKeychain(search, hit);
        *itemRef = keychain != nullptr ? NewItemRef(keychain, hit.uid, hit.itemClass) : nullptr;
        if (*itemRef == nullptr) return errSecAllocate;
        DropHit(search);
        return errSecSuccess;
    }
    return errSecItemNotFound;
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
