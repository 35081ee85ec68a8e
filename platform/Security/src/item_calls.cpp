/*
** item_calls.cpp: reading, changing, creating and deleting items, their keychain, and
** persistent references.
**
** A persistent reference is "kcpr", a version byte, the item's 16-byte identity, the
** keychain's path, and a 32-byte keyed hash of all that under the keychain's reference
** key; bytes whose hash does not check are refused. The hash is checked before anything
** else: the key is read through the connection already open or a read-only one that is
** closed again, so a forged reference opens nothing for writing and leaves no state.
*/
#include "call_scope.h"
#include "item_store.h"
#include "misuse.h"

using namespace kcstore;

namespace {

// Not a C string: there is no closing zero, so sizeof is exactly five, the four letters and the
// version byte. ResolveReference compares all five together, so changing the version byte makes
// every earlier reference fail with errSecDecode.
const char kReferenceMagic[] = {'k', 'c', 'p', 'r', 1};
// The offset at which the path begins: 5 bytes of magic plus 16 of identity is 21.
constexpr size_t kReferenceHead = sizeof kReferenceMagic + kUidBytes;
// Must equal the length of what KeyedHash returns: CreateReference appends the whole hash, and
// ResolveReference cuts exactly this many bytes off the end.
constexpr size_t kReferenceHash = 32;

/* Checks the wanted tags against the class before anything is handed out. */
OSStatus CheckTags(const ClassInfo &info, const SecKeychainAttributeList *list) {
    // A null or empty list asks for no attributes, which is a valid request.
    if (list == nullptr || list->count == 0) return errSecSuccess;
    for (UInt32 i = 0; i < list->count; i++)
        if (!ClassHasTag(info, list->attr[i].tag)) return errSecNoSuchAttr;
    return errSecSuccess;
}

/* Frees the buffers of a filled list; false when one was not handed out here. */
bool FreeListBuffers(SecKeychainAttributeList *list) {
    bool ours = true;
    // The null tests sit in the loop condition, so a missing list or one without records frees
    // nothing and still counts as ours.
    for (UInt32 i = 0; list != nullptr && list->attr != nullptr && i < list->count; i++) {
        SecKeychainAttribute &a = list->attr[i];
        // FreeHandedOut stands left of the && so that it runs for each buffer. The other way
        // round, one foreign pointer would end the freeing and leak the buffers after it.
        if (a.data != nullptr) ours = FreeHandedOut(a.data) && ours;
        // Cleared whether or not the buffer was ours, so a second pass over the same list finds
        // nothing to free.
        a.data = nullptr;
    }
    return ours;
}

/* Fills each record: a buffer with the stored bytes, or length 0 and null when unset. */
OSStatus FillAttributes(const StoredItem &item, SecKeychainAttributeList *list) {
    for (UInt32 i = 0; list != nullptr && i < list->count; i++) {
        SecKeychainAttribute &a = list->attr[i];
        auto found = item.attributes.find(a.tag);
        // Reset before the lookup, so an attribute the item lacks comes back as length 0 and null,
        // with success. Whatever pointer the caller had left in the record is overwritten, not
        // freed.
        a.length = 0;
        a.data = nullptr;
        if (found == item.attributes.end()) continue;
        a.data = NewAttributeBuffer(found->second);
        if (a.data == nullptr) {
            FreeListBuffers(list);
            return errSecAllocate;
        }
        a.length = static_cast<UInt32>(found->second.size());
    }
    return errSecSuccess;
}

// Each step runs only while status is still errSecSuccess, so a failure falls through to the
// single exit, where the secret is wiped. Keep it free of early returns once the secret has been
// read.
OSStatus CopyContent(SecKeychainItemRef ref, SecItemClass *itemClass, SecKeychainAttributeList *attrList,
                     UInt32 *length, void **outData) {
    OpenKeychain open;
    StoredItem item;
    OSStatus status = LoadItem(ref, open, item);
    const ClassInfo *info = status == errSecSuccess ? FindClass(item.itemClass) : nullptr;
    // Must come before the tag check, which dereferences info.
    if (status == errSecSuccess && info == nullptr) status = errSecNoSuchClass;
    if (status == errSecSuccess) status = CheckTags(*info, attrList);
    std::string secret;
    // The secret is read only when the caller wants it, and only after the tags have passed, so a
    // request for attributes alone leaves it untouched.
    if (status == errSecSuccess && outData != nullptr) status = ReadSecret(open, item, secret);
    if (status == errSecSuccess) status = FillAttributes(item, attrList);
    if (status == errSecSuccess && outData != nullptr) {
        *outData = NewSecretBuffer(secret);
        if (*outData == nullptr) {
            // The attributes were filled just before, so their buffers are taken back here; a
            // failed call must not leave the caller with memory to free.
            FreeListBuffers(attrList);
            status = errSecAllocate;
        }
    }
    /* as on the Mac, the length is written only together with the data */
    if (status == errSecSuccess && length != nullptr && outData != nullptr) *length = static_cast<UInt32>(secret.size());
    if (status == errSecSuccess && itemClass != nullptr) *itemClass = item.itemClass;
    Wipe(secret);
    return status;
}

// Null data leaves the stored secret as it is, and length is then not looked at. Non-null data
// with length 0 is different: it replaces the secret with an empty one.
OSStatus Modify(SecKeychainItemRef ref, const SecKeychainAttributeList *attrList, UInt32 length, const void *data) {
    if (ref == nullptr || !IsItem(ref)) return errSecInvalidItemRef;
    // The class comes from the reference itself, so the list is checked against the schema before
    // ChangeItem is called.
    const ClassInfo *info = FindClass(ItemClassOf(ref));
    if (info == nullptr) return errSecNoSuchClass;
    AttributeMap changes;
    OSStatus status = AttributesFromList(*info, attrList, changes);
    if (status != errSecSuccess) return status;
    std::string secret = data != nullptr ? std::string(static_cast<const char *>(data), length) : std::string();
    // The null pointer is what tells ChangeItem "no new secret"; an empty string alone could not
    // be told from a secret set to nothing.
    status = ChangeItem(ref, changes, data != nullptr ? &secret : nullptr);
    Wipe(secret);
    return status;
}

OSStatus CreateFromContent(SecItemClass itemClass, const SecKeychainAttributeList *attrList, UInt32 length,
                           const void *data, SecKeychainRef keychain, SecKeychainItemRef *itemRef, NewDates dates) {
    const ClassInfo *info = FindClass(itemClass);
    if (info == nullptr) return errSecNoSuchClass;
    // Null data with length 5 is refused, while null data with length 0 creates an item with an
    // empty secret.
    if (data == nullptr && length != 0) return errSecParam;
    AttributeMap attributes;
    std::string path;
    OSStatus status = AttributesFromList(*info, attrList, attributes);
    if (status == errSecSuccess) status = KeychainForAdd(keychain, path);
    if (status != errSecSuccess) return status;
    // Copied only after the list and the keychain have been accepted, so the early returns above
    // have no secret to wipe.
    std::string secret = data != nullptr ? std::string(static_cast<const char *>(data), length) : std::string();
    status = AddItem(path, itemClass, std::move(attributes), secret, itemRef, dates);
    Wipe(secret);
    return status;
}

OSStatus DeleteItem(SecKeychainItemRef ref) {
    OpenKeychain open;
    StoredItem item;
    OSStatus status = LoadItem(ref, open, item);
    // A keychain opened for reading can still load the item, so being writable is a separate test
    // before the delete.
    if (status == errSecSuccess && !open.db->writable()) status = errSecReadOnly;
    if (status == errSecSuccess) status = open.db->deleteItem(item.uid);
    return status;
}

// The parts need no separators: magic and identity have fixed lengths in front, the hash has one
// at the end, and the path is what lies between. For the path "/a/b" that makes 5 + 16 + 4 + 32 =
// 57 bytes. The caller owns the CFData returned.
OSStatus CreateReference(SecKeychainItemRef ref, CFDataRef *persistentItemRef) {
    if (persistentItemRef == nullptr) return errSecParam;
    OpenKeychain open;
    StoredItem item;
    OSStatus status = LoadItem(ref, open, item);
    if (status != errSecSuccess) return status;
    std::string bytes(kReferenceMagic, sizeof kReferenceMagic);
    bytes += item.uid + KeychainPath(ItemKeychain(ref));
    // The hash is computed over the bytes gathered so far and then appended, so it covers magic,
    // version, identity and path but not itself. CheckReference has to be given exactly the same
    // span.
    bytes += KeyedHash(open.db->header().referenceKey, bytes);
    *persistentItemRef = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes.data()),
                                      static_cast<CFIndex>(bytes.size()));
    return *persistentItemRef != nullptr ? errSecSuccess : errSecAllocate;
}

/* errSecSuccess when hash is body's keyed hash under the reference key of the keychain at path. */
OSStatus CheckReference(const std::string &path, const std::string &body, const std::string &hash) {
    KeychainState *state = ExistingState(path);
    Database *db = state != nullptr ? state->openDatabase() : nullptr;
    // Owns the temporary connection and closes it on return; db only borrows from it, or from the
    // state's open database.
    std::unique_ptr<Database> reader;
    if (db == nullptr) {
        OSStatus status = Database::Open(path, reader, true);
        if (status != errSecSuccess) return status;
        db = reader.get();
    }
    // A wrong hash gives the same errSecDecode as a malformed reference.
    return SameBytes(KeyedHash(db->header().referenceKey, body), hash) ? errSecSuccess : errSecDecode;
}

OSStatus ResolveReference(CFDataRef data, SecKeychainItemRef *itemRef) {
    // The null tests must precede CFGetTypeID, which needs a real object. The type is checked
    // because a caller can cast any Core Foundation object to CFDataRef.
    if (data == nullptr || itemRef == nullptr || CFGetTypeID(data) != CFDataGetTypeID()) return errSecParam;
    std::string bytes(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), static_cast<size_t>(CFDataGetLength(data)));
    // The shortest accepted reference is 21 + 2 + 32 = 55 bytes, a path of two characters. This
    // bound also keeps the substr offsets and path[0] below within range.
    if (bytes.size() < kReferenceHead + 2 + kReferenceHash ||
        bytes.compare(0, sizeof kReferenceMagic, std::string(kReferenceMagic, sizeof kReferenceMagic)) != 0)
        return errSecDecode;
    // In a 57-byte reference the body is the first 25 bytes: the identity starts at 5, the path at
    // 21, and the hash at 25, which is body.size().
    std::string body = bytes.substr(0, bytes.size() - kReferenceHash);
    std::string uid = body.substr(sizeof kReferenceMagic, kUidBytes);
    std::string path = body.substr(kReferenceHead);
    // A zero byte inside the path would end it early wherever it is used as a C string, naming a
    // different file from the one in the reference.
    if (path[0] != '/' || path.find('\0') != std::string::npos) return errSecDecode;
    OSStatus status = CheckReference(path, body, bytes.substr(body.size()));
    OpenKeychain open;
    // Connect must stay behind the hash check; until then the path is only a claim made by the
    // bytes.
    if (status == errSecSuccess) status = Connect(path, open);
    if (status != errSecSuccess) return status;
    StoredItem item;
    // A genuine reference can outlive its item, so this lookup may still fail, and its status goes
    // back to the caller.
    status = open.db->loadItem(uid, item);
    if (status != errSecSuccess) return status;
    SecKeychainRef keychain = NewKeychainRef(path);
    *itemRef = keychain != nullptr ? NewItemRef(keychain, uid, item.itemClass) : nullptr;
    // Drops this function's own hold whether or not the item reference was made.
    if (keychain != nullptr) CFRelease(keychain);
    return *itemRef != nullptr ? errSecSuccess : errSecAllocate;
}

}  // namespace

OSStatus SecKeychainItemCopyContent(SecKeychainItemRef itemRef, SecItemClass *itemClass,
                                    SecKeychainAttributeList *attrList, UInt32 *length, void **outData) {
    CheckAttributeList(attrList, "SecKeychainItemCopyContent");
    CallScope call("SecKeychainItemCopyContent");
    // Here the data fields of the list are results still to be filled, while in the modify and
    // create calls they are input; this is the one call in the file that passes false.
    call.output("itemRef", itemRef).output("itemClass", itemClass).attributes(attrList, false)
        .output("length", length).output("outData", outData);
    return call.run([&]() -> OSStatus { return CopyContent(itemRef, itemClass, attrList, length, outData); });
}

OSStatus SecKeychainItemFreeContent(SecKeychainAttributeList *attrList, void *data) {
    CallScope call("SecKeychainItemFreeContent");
    call.output("attrList", attrList).output("data", data);
    return call.run([&]() -> OSStatus {
        bool ours = data == nullptr || FreeHandedOut(data);
        // FreeListBuffers comes first in the expression so that the list is released even when
        // data was not ours. errSecParam therefore means that some pointer was foreign, not that
        // nothing was freed.
        ours = FreeListBuffers(attrList) && ours;
        return ours ? errSecSuccess : errSecParam;
    });
}

OSStatus SecKeychainItemModifyContent(SecKeychainItemRef itemRef, const SecKeychainAttributeList *attrList,
                                      UInt32 length, const void *data) {
    CheckAttributeList(attrList, "SecKeychainItemModifyContent");
    CallScope call("SecKeychainItemModifyContent");
    call.output("itemRef", itemRef).attributes(attrList).text("data", length, data);
    return call.run([&]() -> OSStatus { return Modify(itemRef, attrList, length, data); });
}

// Does the same work as SecKeychainItemModifyContent through Modify; only the name given to the
// checks and the call scope differs.
OSStatus SecKeychainItemModifyAttributesAndData(SecKeychainItemRef itemRef, const SecKeychainAttributeList *attrList,
                                                UInt32 length, const void *data) {
    CheckAttributeList(attrList, "SecKeychainItemModifyAttributesAndData");
    CallScope call("SecKeychainItemModifyAttributesAndData");
    call.output("itemRef", itemRef).attributes(attrList).text("data", length, data);
    return call.run([&]() -> OSStatus { return Modify(itemRef, attrList, length, data); });
}

OSStatus SecKeychainItemCreateFromContent(SecItemClass itemClass, SecKeychainAttributeList *attrList, UInt32 length,
                                          const void *data, SecKeychainRef keychainRef, SecAccessRef initialAccess,
                                          SecKeychainItemRef *itemRef) {
    // No CallScope is opened here, because CreateItemFromContent opens one under this function's
    // name.
    return CreateItemFromContent(itemClass, attrList, length, data, keychainRef, initialAccess, itemRef,
                                 NewDates::Now);
}

// The shared body of item creation, for callers that choose how the dates are set. It reports
// under the public function's name whoever calls it.
OSStatus kcstore::CreateItemFromContent(SecItemClass itemClass, SecKeychainAttributeList *attrList, UInt32 length,
                                        const void *data, SecKeychainRef keychainRef, SecAccessRef initialAccess,
                                        SecKeychainItemRef *itemRef, NewDates dates) {
    CheckAttributeList(attrList, "SecKeychainItemCreateFromContent");
    CallScope call("SecKeychainItemCreateFromContent");
    call.number("itemClass", itemClass).attributes(attrList).text("data", length, data)
        .keychain("keychainRef", keychainRef).output("initialAccess", initialAccess).output("itemRef", itemRef);
    return call.run([&]() -> OSStatus {
        return CreateFromContent(itemClass, attrList, length, data, keychainRef, itemRef, dates);
    });
}

OSStatus SecKeychainItemDelete(SecKeychainItemRef itemRef) {
    CallScope call("SecKeychainItemDelete");
    call.output("itemRef", itemRef);
    return call.run([&]() -> OSStatus { return DeleteItem(itemRef); });
}

// The keychain is returned with an extra retain, which the caller must release. It is read from
// the reference, without loading the item.
OSStatus SecKeychainItemCopyKeychain(SecKeychainItemRef itemRef, SecKeychainRef *keychainRef) {
    CallScope call("SecKeychainItemCopyKeychain");
    call.output("itemRef", itemRef).output("keychainRef", keychainRef);
    return call.run([&]() -> OSStatus {
        // Tested before the result pointer, so a bad item with a null keychainRef reports
        // errSecInvalidItemRef.
        if (itemRef == nullptr || !IsItem(itemRef)) return errSecInvalidItemRef;
        if (keychainRef == nullptr) return kNullResultPointer;
        *keychainRef = static_cast<SecKeychainRef>(const_cast<void *>(CFRetain(ItemKeychain(itemRef))));
        return errSecSuccess;
    });
}

OSStatus SecKeychainItemCreatePersistentReference(SecKeychainItemRef itemRef, CFDataRef *persistentItemRef) {
    CallScope call("SecKeychainItemCreatePersistentReference");
    call.output("itemRef", itemRef).output("persistentItemRef", persistentItemRef);
    return call.run([&]() -> OSStatus { return CreateReference(itemRef, persistentItemRef); });
}

OSStatus SecKeychainItemCopyFromPersistentReference(CFDataRef persistentItemRef, SecKeychainItemRef *itemRef) {
    CallScope call("SecKeychainItemCopyFromPersistentReference");
    // The length and bytes may be read only from a real CFData, so anything else is noted as a
    // bare pointer. ResolveReference repeats the test and refuses it with errSecParam.
    if (persistentItemRef != nullptr && CFGetTypeID(persistentItemRef) == CFDataGetTypeID())
        call.text("persistentItemRef", static_cast<UInt32>(CFDataGetLength(persistentItemRef)),
                  CFDataGetBytePtr(persistentItemRef));
    else
        call.output("persistentItemRef", persistentItemRef);
    call.output("itemRef", itemRef);
    return call.run([&]() -> OSStatus { return ResolveReference(persistentItemRef, itemRef); });
}
