/*
** item_store.cpp: adding, reading, changing and finding items.
*/
#include "item_store.h"

#include <algorithm>
#include <memory>
#include <type_traits>

namespace kcstore {
namespace {

/* Releases a reference made here that was not handed out. */
struct ReleaseRef {
    void operator()(const void *ref) const { CFRelease(ref); }
};

/*
** Dates and the default label for a new item (the class's label source, else the account),
** and 0 for unset numbers of its key.
*/
void FillNewItem(const ClassInfo &info, AttributeMap &attributes) {
    std::string now = DateValue(Now());
    attributes.emplace(kSecCreationDateItemAttr, now);
    attributes.emplace(kSecModDateItemAttr, now);
    if (attributes.count(kSecLabelItemAttr) == 0) {
        auto source = attributes.find(info.labelSource);
        if (source == attributes.end()) source = attributes.find(kSecAccountItemAttr);
        if (source != attributes.end()) attributes[kSecLabelItemAttr] = source->second;
    }
    for (size_t i = 0; i < info.primaryCount; i++) {
        ValueKind kind = KindOfTag(info.primary[i]);
        if (kind == ValueKind::UInt32 || kind == ValueKind::SInt32) attributes.emplace(info.primary[i], NumberValue(0));
    }
}

/* When the criteria name exactly the class's primary key, that key (found by its index). */
bool WholePrimaryKey(const ClassInfo &info, const std::vector<Criterion> &criteria, std::string &key) {
    AttributeMap wanted;
    for (const Criterion &c : criteria) wanted[c.tag] = c.value;
    if (wanted.size() != criteria.size() || wanted.size() != info.primaryCount) return false;
    for (size_t i = 0; i < info.primaryCount; i++)
        if (wanted.count(info.primary[i]) == 0) return false;
    key = PrimaryKey(info, wanted);
    return true;
}

/* The associated data item's secret is sealed with (see ItemAssociatedData). */
std::string SecretBinding(const OpenKeychain &open, const StoredItem &item) {
    const ClassInfo *info = FindClass(item.itemClass);
    return ItemAssociatedData(open.db->header().keychainId, item.uid, item.itemClass,
                              info != nullptr ? PrimaryKey(*info, item.attributes) : std::string());
}

/*
** Whether a stored item is what a find asked for: of itemClass and meeting every
** criterion, read from the item's own rows.
*/
bool MeetsCriteria(const StoredItem &item, SecItemClass itemClass, const std::vector<Criterion> &criteria) {
    if (item.itemClass != itemClass) return false;
    for (const Criterion &c : criteria) {
        auto found = item.attributes.find(c.tag);
        if ((found != item.attributes.end() ? found->second : UnsetValue(c.tag)) != c.value) return false;
    }
    return true;
}

/* The attributes a found secret is checked and opened with: its criteria and the primary key. */
std::vector<Tag> BindingTags(const ClassInfo &info, const std::vector<Criterion> &criteria) {
    std::vector<Tag> tags(info.primary, info.primary + info.primaryCount);
    for (const Criterion &c : criteria)
        if (std::find(tags.begin(), tags.end(), c.tag) == tags.end()) tags.push_back(c.tag);
    return tags;
}

/*
** errSecInvalidKeychain when a uid found for the criteria names an item that is not of
** itemClass or does not meet them, read from the item's own rows: a file whose index or
** key column was altered can name another item than the one asked for, and this keeps
** that item's secret from being given for it. Without criteria there is nothing to meet.
*/
OSStatus CheckHits(Database &db, SecItemClass itemClass, const std::vector<Criterion> &criteria,
                   const std::vector<std::string> &uids) {
    std::vector<Tag> tags;
    for (const Criterion &c : criteria) tags.push_back(c.tag);
    for (size_t i = 0; i < uids.size() && !criteria.empty(); i++) {
        StoredItem item;
        OSStatus status = db.loadSome(uids[i], tags, item);
        if (status == errSecSuccess && !MeetsCriteria(item, itemClass, criteria)) status = errSecInvalidKeychain;
        if (status != errSecSuccess) return status;
    }
    return errSecSuccess;
}

/*
** Seals the secret of an item being changed for what it is about to be: secret when
** given, else (when its primary key changes) the secret it holds, which must open for
** the item as it was. errSecInteractionNotAllowed when the key is needed and the keychain
** locked itself meanwhile.
*/
OSStatus Reseal(OpenKeychain &open, const ClassInfo &info, const std::string *secret, const StoredItem &before,
                StoredItem &after) {
    if (secret == nullptr && PrimaryKey(info, after.attributes) == PrimaryKey(info, before.attributes))
        return errSecSuccess;
    if (!open.state->unlocked()) return errSecInteractionNotAllowed;
    std::string held;
    if (secret == nullptr &&
        !OpenSecret(*open.state->key(), before.nonce, before.sealed, SecretBinding(open, before), held))
        return errSecDecode;
    SealSecret(*open.state->key(), secret != nullptr ? *secret : held, SecretBinding(open, after), after.nonce,
               after.sealed);
    Wipe(held);
    return errSecSuccess;
}

OSStatus OpenWritable(const std::string &path, OpenKeychain &open) {
    OSStatus status = Connect(path, open);
    if (status == errSecSuccess && !open.db->writable()) status = errSecReadOnly;
    return status;
}

}  // namespace

OSStatus AttributesFromList(const ClassInfo &info, const SecKeychainAttributeList *list, AttributeMap &out) {
    if (list == nullptr || list->count == 0) return errSecSuccess;
    if (list->attr == nullptr) return errSecParam;
    for (UInt32 i = 0; i < list->count; i++) {
        const SecKeychainAttribute &a = list->attr[i];
        if (!ClassHasTag(info, a.tag)) return errSecNoSuchAttr;
        if (a.data == nullptr && a.length != 0) return errSecParam;
        std::string value = StoredForm(
            a.tag, a.data != nullptr ? std::string(static_cast<const char *>(a.data), a.length) : std::string());
        if (!ValidValue(a.tag, value)) return errSecParam;
        out[a.tag] = value;
    }
    return errSecSuccess;
}

OSStatus AddItem(const std::string &path, SecItemClass itemClass, AttributeMap attributes,
                 const std::string &secret, SecKeychainItemRef *itemRef) {
    const ClassInfo *info = FindClass(itemClass);
    if (info == nullptr) return errSecNoSuchClass;
    OpenKeychain open;
    OSStatus status = OpenWritable(path, open);
    if (status == errSecSuccess) status = EnsureUnlocked(open);
    if (status != errSecSuccess) return status;
    FillNewItem(*info, attributes);
    StoredItem item;
    item.uid = RandomBytes(kUidBytes);
    item.itemClass = itemClass;
    item.attributes = std::move(attributes);
    SealSecret(*open.state->key(), secret, SecretBinding(open, item), item.nonce, item.sealed);
    /* The reference is made before the item is stored: no room for it, and nothing is stored. */
    std::unique_ptr<std::remove_pointer_t<SecKeychainItemRef>, ReleaseRef> made;
    if (itemRef != nullptr) {
        SecKeychainRef keychain = NewKeychainRef(path);
        made.reset(keychain != nullptr ? NewItemRef(keychain, item.uid, itemClass) : nullptr);
        if (keychain != nullptr) CFRelease(keychain);
        if (made == nullptr) return errSecAllocate;
    }
    status = open.db->insertItem(item, PrimaryKey(*info, item.attributes));
    if (status == errSecSuccess && itemRef != nullptr) *itemRef = made.release();
    return status;
}

OSStatus LoadItem(SecKeychainItemRef item, OpenKeychain &open, StoredItem &out) {
    if (item == nullptr || !IsItem(item)) return errSecParam;
    OSStatus status = Connect(KeychainPath(ItemKeychain(item)), open);
    if (status == errSecSuccess) status = open.db->loadItem(ItemUid(item), out);
    return status;
}

OSStatus ReadSecret(OpenKeychain &open, const StoredItem &item, std::string &secret) {
    OSStatus status = EnsureUnlocked(open);
    if (status != errSecSuccess) return status;
    return OpenSecret(*open.state->key(), item.nonce, item.sealed, SecretBinding(open, item), secret) ? errSecSuccess
                                                                                                      : errSecDecode;
}

OSStatus ChangeItem(SecKeychainItemRef ref, const AttributeMap &changes, const std::string *secret) {
    OpenKeychain open;
    StoredItem item;
    OSStatus status = LoadItem(ref, open, item);
    if (status == errSecSuccess && !open.db->writable()) status = errSecReadOnly;
    const ClassInfo *info = status == errSecSuccess ? FindClass(item.itemClass) : nullptr;
    if (status == errSecSuccess && info == nullptr) status = errSecNoSuchClass;
    if (status != errSecSuccess) return status;
    AttributeMap changed = changes;
    changed.emplace(kSecModDateItemAttr, DateValue(Now()));
    AttributeMap afterwards = item.attributes;
    for (const auto &attribute : changed) afterwards[attribute.first] = attribute.second;
    /* A new secret, or a new primary key the secret is bound to, needs the key. */
    if (secret != nullptr || PrimaryKey(*info, afterwards) != PrimaryKey(*info, item.attributes))
        status = EnsureUnlocked(open);
    if (status != errSecSuccess) return status;
    status = open.db->updateItem(item.uid, changed, [&](const StoredItem &before, StoredItem &after) {
        return Reseal(open, *info, secret, before, after);
    });
    return status;
}

OSStatus FindInKeychains(const std::vector<std::string> &paths, SecItemClass itemClass,
                         const std::vector<Criterion> &criteria, size_t limit, bool skipMissing,
                         std::vector<SearchHit> &hits, StoredItem *sealedFirst) {
    const ClassInfo *info = FindClass(itemClass);
    if (info == nullptr) return errSecSuccess;   /* a class this store never holds: no match */
    for (const Criterion &c : criteria)
        if (!ClassHasTag(*info, c.tag)) return errSecNoSuchAttr;
    for (size_t k = 0; k < paths.size(); k++) {
        OpenKeychain open;
        OSStatus status = Connect(paths[k], open);
        if (status != errSecSuccess) {
            /* passed over: a missing file; one that cannot be read as a keychain is reported */
            if (skipMissing && status == errSecNoSuchKeychain) continue;
            return status;
        }
        std::vector<std::string> uids;
        std::string key;
        bool byKey = WholePrimaryKey(*info, criteria, key);
        if (sealedFirst != nullptr) {
            status = open.db->findSealed(itemClass, criteria, byKey ? &key : nullptr, BindingTags(*info, criteria),
                                         *sealedFirst);
            if (status == errSecSuccess && !MeetsCriteria(*sealedFirst, itemClass, criteria))
                status = errSecInvalidKeychain;
            if (status == errSecSuccess) uids.push_back(sealedFirst->uid);
            if (status == errSecItemNotFound) status = errSecSuccess;
        } else {
            status = byKey ? open.db->findByPrimaryKey(itemClass, key, uids)
                           : open.db->findItems(itemClass, criteria, limit == 0 ? 0 : limit - hits.size(), uids);
            if (status == errSecSuccess) status = CheckHits(*open.db, itemClass, criteria, uids);
        }
        if (status != errSecSuccess) return status;
        for (std::string &uid : uids) hits.push_back(SearchHit{k, std::move(uid), itemClass});
        if (limit != 0 && hits.size() >= limit) break;
    }
    return errSecSuccess;
}

}  // namespace kcstore
