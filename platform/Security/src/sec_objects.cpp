/*
** sec_objects.cpp: the keychain, item and search types, registered with the Core
** Foundation runtime on first use. Each object owns its C++ parts and frees them in its
** finalize callback.
*/
#include "sec_objects.h"

#include <CoreFoundation/CFRuntime.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

// Lays out the objects behind three opaque reference types, gives the runtime the callbacks that
// free, compare and hash them, and supplies the functions that make and read them. The runtime
// allocates plain memory and runs no C++ constructors, so strings and containers hang from
// pointers that are filled in after creation and deleted on finalize. An item retains its keychain
// and so can outlive the search that found it. A search keeps its matches in a queue: QueueHits
// appends, PeekHit copies the front one, and DropHit removes it once it has been dealt with.
struct OpaqueSecKeychainRef {
    // Must come first, because the runtime treats a pointer to the object as a pointer to this
    // header.
    CFRuntimeBase base;
    std::string  *path;
};

/* Kept small (one malloc block of 48 bytes on i386, 80 on x86_64): a listing may hold very
** many. */
struct OpaqueSecKeychainItemRef {
    CFRuntimeBase  base;
    SecKeychainRef keychain;   /* retained */
    SecItemClass   itemClass;
    // The uid has no terminating zero, so its length is kept beside it; one byte is enough for a
    // limit of 16.
    unsigned char  uidLength;
    char           uid[kcstore::kMaxUidBytes];
};
// Less one pointer-sized word, this leaves the struct 44 bytes on a 32-bit build and 72 on a
// 64-bit one. The assertion below stops the build if a new field or a larger kMaxUidBytes goes
// beyond that.
constexpr size_t kItemBlockBytes = sizeof(void *) == 4 ? 48 : 80;
static_assert(sizeof(OpaqueSecKeychainItemRef) + sizeof(void *) <= kItemBlockBytes,
              "with malloc's word, an item fits its block");

namespace {

/* A match not yet handed out, without a block of its own. */
struct PendingHit {
    // Narrowed from the size_t index of SearchHit to keep queued matches small.
    uint32_t     keychain;
    SecItemClass itemClass;
    unsigned char uidLength;
    char         uid[kcstore::kMaxUidBytes];
};

// Made with new and freed with delete, so its containers are properly constructed and destroyed
// although the object pointing to it is not.
struct SearchBody {
    std::vector<std::string>     keychains;
    std::vector<SecKeychainRef>  references;   /* one per keychain, retained; null if not made */
    kcstore::SearchCursor        cursor;
    std::deque<PendingHit>       pending;      /* handed out from the front */
    // Also runs when NewSearchRef gives up partway, releasing the references made so far.
    ~SearchBody() {
        for (SecKeychainRef keychain : references)
            if (keychain != nullptr) CFRelease(keychain);
    }
};

}  // namespace

struct OpaqueSecKeychainSearchRef {
    CFRuntimeBase base;
    SearchBody   *body;
};

namespace {

// The runtime asks for the bytes beyond its own header, not for the size of the whole object.
CFIndex ExtraBytes(size_t objectSize) { return static_cast<CFIndex>(objectSize - sizeof(CFRuntimeBase)); }

CFHashCode HashText(const std::string &text) { return static_cast<CFHashCode>(std::hash<std::string>()(text)); }

/* Keychains. */
void KeychainFinalize(CFTypeRef cf) {
    // The path is null when NewKeychainRef found no room for it; deleting null does nothing.
    delete static_cast<const OpaqueSecKeychainRef *>(cf)->path;
}
// Compares the text alone and looks at no file, so a path through a symbolic link differs from the
// path of its target.
Boolean KeychainEqual(CFTypeRef a, CFTypeRef b) {
    return *static_cast<const OpaqueSecKeychainRef *>(a)->path == *static_cast<const OpaqueSecKeychainRef *>(b)->path;
}
CFHashCode KeychainHash(CFTypeRef cf) { return HashText(*static_cast<const OpaqueSecKeychainRef *>(cf)->path); }
CFStringRef KeychainDescription(CFTypeRef cf) {
    // An exception must not escape into the runtime that calls this.
    try {
        std::string text = "<SecKeychain " + *static_cast<const OpaqueSecKeychainRef *>(cf)->path + ">";
        return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
    } catch (...) {
        return nullptr;   /* no room for the text: no description */
    }
}

/* Run as each item reference is freed, while a test asks for it (under the library lock). */
std::function<void()> *gItemReleaseObserver = nullptr;

/* Items. */
void ItemFinalize(CFTypeRef cf) {
    auto *item = static_cast<const OpaqueSecKeychainItemRef *>(cf);
    if (item->keychain != nullptr) CFRelease(item->keychain);
    if (gItemReleaseObserver != nullptr) (*gItemReleaseObserver)();
}
Boolean ItemEqual(CFTypeRef a, CFTypeRef b) {
    auto *x = static_cast<const OpaqueSecKeychainItemRef *>(a);
    auto *y = static_cast<const OpaqueSecKeychainItemRef *>(b);
    // The lengths are compared first so that memcmp reads only bytes that were filled in. CFEqual
    // compares the keychains by path, so items reached through separate references can be equal.
    // The item class takes no part.
    return x->uidLength == y->uidLength && std::memcmp(x->uid, y->uid, x->uidLength) == 0 &&
           CFEqual(x->keychain, y->keychain);
}
// Leaves out the keychain. Equal items have equal uids and so equal hashes; the same uid in two
// keychains merely shares a hash.
CFHashCode ItemHash(CFTypeRef cf) {
    return HashText(kcstore::ItemUid(static_cast<SecKeychainItemRef>(const_cast<void *>(cf))));
}

/* Searches. */
void SearchFinalize(CFTypeRef cf) { delete static_cast<const OpaqueSecKeychainSearchRef *>(cf)->body; }

const CFRuntimeTypeInfo kKeychainType = {0, "SecKeychain", KeychainFinalize, KeychainEqual, KeychainHash,
                                         KeychainDescription};
const CFRuntimeTypeInfo kItemType     = {0, "SecKeychainItem", ItemFinalize, ItemEqual, ItemHash, nullptr};
const CFRuntimeTypeInfo kSearchType   = {0, "SecKeychainSearch", SearchFinalize, nullptr, nullptr, nullptr};

// A local static is initialised once even if threads race here, so each type is registered a
// single time.
CFTypeID KeychainType() { static const CFTypeID id = CFRuntimeRegisterType(&kKeychainType); return id; }
CFTypeID ItemType()     { static const CFTypeID id = CFRuntimeRegisterType(&kItemType); return id; }
CFTypeID SearchType()   { static const CFTypeID id = CFRuntimeRegisterType(&kSearchType); return id; }

// No constructor runs: the caller must fill in the fields after the header before the object is
// used or released. Null when the instance cannot be made.
template <typename Object> Object *NewObject(CFTypeID type) {
    return static_cast<Object *>(const_cast<void *>(
        CFRuntimeCreateInstance(kCFAllocatorDefault, type, ExtraBytes(sizeof(Object)))));
}

// The null test comes first because CFGetTypeID needs a real object.
bool OfType(CFTypeRef object, CFTypeID type) { return object != nullptr && CFGetTypeID(object) == type; }

/* A new T made from args, or null when there is no room (its own or its parts'). */
template <typename T, typename... Args> T *NewOrNull(Args &&...args) noexcept {
    try {
        return new T(std::forward<Args>(args)...);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

CFTypeID SecKeychainGetTypeID(void) { return KeychainType(); }
CFTypeID SecKeychainItemGetTypeID(void) { return ItemType(); }
CFTypeID SecKeychainSearchGetTypeID(void) { return SearchType(); }

namespace kcstore {

void SetItemReleaseObserver(std::function<void()> observer) {
    delete gItemReleaseObserver;
    // An empty function is stored as null, so ItemFinalize needs to test only the pointer.
    gItemReleaseObserver = observer ? new std::function<void()>(std::move(observer)) : nullptr;
}

SecKeychainRef NewKeychainRef(const std::string &path) {
    auto *keychain = NewObject<OpaqueSecKeychainRef>(KeychainType());
    if (keychain == nullptr) return nullptr;
    keychain->path = NewOrNull<std::string>(path);
    if (keychain->path == nullptr) {
        // Releasing the half-made object runs its finalizer, which accepts the null path.
        CFRelease(keychain);
        return nullptr;
    }
    return keychain;
}

bool IsKeychain(CFTypeRef object) { return OfType(object, KeychainType()); }

// The reference is valid only while the keychain object lives; callers that need the path for
// longer copy it.
const std::string &KeychainPath(SecKeychainRef keychain) { return *keychain->path; }

SecKeychainItemRef NewItemRef(SecKeychainRef keychain, const std::string &uid, SecItemClass itemClass) {
    // Refused before anything is allocated, since a shortened uid could name a different item. It
    // also keeps the cast and the copy below in range.
    if (uid.size() > kMaxUidBytes) return nullptr;
    auto *item = NewObject<OpaqueSecKeychainItemRef>(ItemType());
    if (item == nullptr) return nullptr;
    item->itemClass = itemClass;
    item->uidLength = static_cast<unsigned char>(uid.size());
    std::memcpy(item->uid, uid.data(), uid.size());
    // The caller keeps its own reference and must still release it.
    item->keychain = static_cast<SecKeychainRef>(const_cast<void *>(CFRetain(keychain)));
    return item;
}

bool IsItem(CFTypeRef object) { return OfType(object, ItemType()); }
SecKeychainRef ItemKeychain(SecKeychainItemRef item) { return item->keychain; }
std::string ItemUid(SecKeychainItemRef item) { return std::string(item->uid, item->uidLength); }
SecItemClass ItemClassOf(SecKeychainItemRef item) { return item->itemClass; }

SecKeychainSearchRef NewSearchRef(const std::vector<std::string> &keychainPaths, SearchCursor cursor) {
    std::unique_ptr<SearchBody> body(NewOrNull<SearchBody>());
    if (!body) return nullptr;
    body->keychains = keychainPaths;   /* may throw: the body alone goes */
    // With the room set aside, push_back cannot throw and lose a keychain reference that was just
    // made.
    body->references.reserve(keychainPaths.size());
    for (const std::string &path : keychainPaths) {
        SecKeychainRef keychain = NewKeychainRef(path);
        if (keychain == nullptr) return nullptr;
        body->references.push_back(keychain);
    }
    body->cursor = std::move(cursor);
    auto *search = NewObject<OpaqueSecKeychainSearchRef>(SearchType());
    // The body changes owner only once the object exists; until then each early return or
    // exception frees it through the unique_ptr.
    if (search != nullptr) search->body = body.release();
    return search;
}

bool IsSearch(CFTypeRef object) { return OfType(object, SearchType()); }

SearchCursor &CursorOf(SecKeychainSearchRef search) { return search->body->cursor; }

const std::string &SearchKeychainPath(SecKeychainSearchRef search, size_t keychain) {
    return search->body->keychains[keychain];
}

void QueueHits(SecKeychainSearchRef search, const std::vector<SearchHit> &hits) {
    // Built aside first, so running out of memory here leaves the search's queue untouched.
    std::vector<PendingHit> made;
    made.reserve(hits.size());
    for (const SearchHit &hit : hits) {
        // The bound keeps the copy below within the 16 bytes of pending.uid.
        PendingHit pending{static_cast<uint32_t>(hit.keychain), hit.itemClass,
                           static_cast<unsigned char>(std::min(hit.uid.size(), kMaxUidBytes)), {}};
        std::memcpy(pending.uid, hit.uid.data(), pending.uidLength);
        made.push_back(pending);
    }
    /* an insert at the end that throws for want of room leaves the queue as it was */
    search->body->pending.insert(search->body->pending.end(), made.begin(), made.end());
}

bool PeekHit(SecKeychainSearchRef search, SearchHit &hit, std::string &keychainPath) {
    SearchBody &body = *search->body;
    if (body.pending.empty()) return false;
    const PendingHit &next = body.pending.front();
    hit = SearchHit{next.keychain, std::string(next.uid, next.uidLength), next.itemClass};
    keychainPath = body.keychains[hit.keychain];
    return true;
}

// Needs a non-empty queue, so call it only after PeekHit has returned true.
void DropHit(SecKeychainSearchRef search) { search->body->pending.pop_front(); }

SecKeychainRef HitKeychain(SecKeychainSearchRef search, const SearchHit &hit) {
    return search->body->references[hit.keychain];
}

}  // namespace kcstore
