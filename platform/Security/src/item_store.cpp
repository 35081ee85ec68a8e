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
** Dates (the time of the add, replacing any given, unless dates keeps them) and the default
** label for a new item (the class's label source, else the account), and 0 for unset numbers
** of its key.
*/
void FillNewItem(const ClassInfo &info, AttributeMap &attributes, NewDates dates) {
    std::string now = DateValue(Now());
    if (dates == NewDates::Now) {
        attributes.erase(kSecCreationDateItemAttr);
        attributes.erase(kSecModDateItemAttr);
    }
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

/*
** When the criteria name exactly the class's primary key, that key (found by its index); wanted
** receives the criteria as attributes.
*/
bool WholePrimaryKey(const ClassInfo &info, const std::vector<Criterion> &criteria, std::string &key,
                     AttributeMap &wanted) {
    wanted.clear();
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
                 const std::string &secret, SecKeychainItemRef *itemRef, NewDates dates) {
    const ClassInfo *info = FindClass(itemClass);
    if (info == nullptr) return errSecNoSuchClass;
    OpenKeychain open;
    OSStatus status = OpenWritable(path, open);
    if (status == errSecSuccess) status = EnsureUnlocked(open);
    if (status != errSecSuccess) return status;
    FillNewItem(*info, attributes, dates);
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
    if (item == nullptr || !IsItem(item)) return errSecInvalidItemRef;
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
    changed[kSecModDateItemAttr] = DateValue(Now());   /* every change's own time, as on the Mac */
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

namespace {

/* Whether a keychain that could not be opened for a find or listing is passed over: only a missing file is. */
bool PassedOver(OSStatus status) { return status == errSecNoSuchKeychain; }

/* errSecNoSuchAttr unless the class has every criterion's tag. */
OSStatus CheckCriteriaTags(const ClassInfo &info, const std::vector<Criterion> &criteria) {
    for (const Criterion &c : criteria)
        if (!ClassHasTag(info, c.tag)) return errSecNoSuchAttr;
    return errSecSuccess;
}

/* The first match in one open keychain, as FindFirst describes. */
OSStatus FindFirstIn(Database &db, const ClassInfo &info, const std::vector<Criterion> &criteria, bool opensSecret,
                     StoredItem &found) {
    std::string key;
    AttributeMap wanted;
    bool byKey = WholePrimaryKey(info, criteria, key, wanted);
    if (byKey && opensSecret) {
        OSStatus status = db.findSealed(info.itemClass, criteria, &key, {}, found);
        found.attributes = std::move(wanted);   /* what the secret is sealed for */
        return status == errSecSuccess && found.itemClass != info.itemClass ? errSecInvalidKeychain : status;
    }
    OSStatus status = db.findSealed(info.itemClass, criteria, byKey ? &key : nullptr, BindingTags(info, criteria), found);
    if (status == errSecSuccess && !MeetsCriteria(found, info.itemClass, criteria)) status = errSecInvalidKeychain;
    return status;
}

}  // namespace

OSStatus FindFirst(const std::vector<std::string> &paths, SecItemClass itemClass,
                   const std::vector<Criterion> &criteria, bool opensSecret, SearchHit &hit, StoredItem &found,
                   OpenKeychain &open) {
    const ClassInfo *info = FindClass(itemClass);
    if (info == nullptr) return errSecItemNotFound;   /* a class this store never holds: no match */
    OSStatus status = CheckCriteriaTags(*info, criteria);
    for (size_t k = 0; status == errSecSuccess && k < paths.size(); k++) {
        status = Connect(paths[k], open);
        if (status != errSecSuccess) {
            if (PassedOver(status)) status = errSecSuccess;
            continue;
        }
        status = FindFirstIn(*open.db, *info, criteria, opensSecret, found);
        if (status == errSecSuccess) {
            hit = SearchHit{k, found.uid, itemClass};
            return errSecSuccess;
        }
        if (status == errSecItemNotFound) status = errSecSuccess;
    }
    return status == errSecSuccess ? errSecItemNotFound : status;
}

OSStatus ReadFoundSecret(OpenKeychain &open, const StoredItem &found, const std::vector<Criterion> &criteria,
                         std::string &secret) {
    OSStatus status = ReadSecret(open, found, secret);
    StoredItem own;
    if (status == errSecDecode && open.db->loadItem(found.uid, own) == errSecSuccess &&
        !MeetsCriteria(own, found.itemClass, criteria))
        status = errSecInvalidKeychain;
    return status;
}

OSStatus StartListing(const std::vector<std::string> &paths, SecItemClass itemClass,
                      const std::vector<Criterion> &criteria, std::vector<int64_t> &lastIds) {
    lastIds.assign(paths.size(), 0);
    const ClassInfo *info = FindClass(itemClass);
    if (info == nullptr) return errSecSuccess;   /* a class this store never holds: no match */
    OSStatus status = CheckCriteriaTags(*info, criteria);
    for (size_t k = 0; status == errSecSuccess && k < paths.size(); k++) {
        OpenKeychain open;
        status = Connect(paths[k], open);
        if (status == errSecSuccess) status = open.db->newestItemId(lastIds[k]);
        else if (PassedOver(status)) status = errSecSuccess;
    }
    return status;
}

/* The one item with the primary key, when its id lies in (afterId, lastId]: a listing by the whole key. */
OSStatus ListByKey(Database &db, const ClassInfo &info, const std::vector<Criterion> &criteria, const std::string &key,
                   int64_t afterId, int64_t lastId, std::vector<StoredItem> &rows) {
    StoredItem found;
    OSStatus status = db.findSealed(info.itemClass, criteria, &key, BindingTags(info, criteria), found);
    if (status == errSecItemNotFound) return errSecSuccess;
    if (status == errSecSuccess && found.rowId > afterId && found.rowId <= lastId) rows.push_back(std::move(found));
    return status;
}

OSStatus ListBatch(const std::string &path, SecItemClass itemClass, const std::vector<Criterion> &criteria,
                   int64_t afterId, int64_t lastId, size_t limit, std::vector<StoredItem> &rows) {
    const ClassInfo *info = FindClass(itemClass);
    if (info == nullptr) return errSecSuccess;
    OpenKeychain open;
    std::string key;
    AttributeMap wanted;
    OSStatus status = Connect(path, open);
    if (status == errSecSuccess && WholePrimaryKey(*info, criteria, key, wanted))
        status = ListByKey(*open.db, *info, criteria, key, afterId, lastId, rows);
    else if (status == errSecSuccess)
        status = open.db->listItems(itemClass, criteria, afterId, lastId, limit, rows);
    for (size_t i = 0; status == errSecSuccess && i < rows.size(); i++)
        if (!MeetsCriteria(rows[i], itemClass, criteria)) status = errSecInvalidKeychain;
    return status;
}

}  // namespace kcstore
