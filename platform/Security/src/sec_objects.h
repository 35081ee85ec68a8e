/*
** sec_objects.h: the three Core Foundation types of this library and what they carry.
**
**  - a keychain reference names a keychain file by its absolute path; two references to
**    one path are equal (CFEqual) and share the file's lock state;
**  - an item reference holds its keychain reference (retained) and the item's identity
**    (at most kMaxUidBytes bytes), in one small block;
**  - a search reference holds a reference to each keychain it covers, where its listing
**    stands (SearchCursor) and the matches read but not yet handed out, each dropped as it
**    is handed out.
**
** Every New* function hands out a reference owned by the caller (one CFRelease).
*/
#ifndef SECURITY_SEC_OBJECTS_H
#define SECURITY_SEC_OBJECTS_H

#include <Security/SecKeychain.h>
#include <Security/SecKeychainSearch.h>

#include "store_db.h"

#include <functional>
#include <string>
#include <vector>

namespace kcstore {

SecKeychainRef NewKeychainRef(const std::string &path);
bool IsKeychain(CFTypeRef object);
/* The keychain's path; the reference must be a keychain. */
const std::string &KeychainPath(SecKeychainRef keychain);

constexpr size_t kMaxUidBytes = 16;

/* Null when uid is longer than kMaxUidBytes. */
SecKeychainItemRef NewItemRef(SecKeychainRef keychain, const std::string &uid, SecItemClass itemClass);
bool IsItem(CFTypeRef object);
SecKeychainRef ItemKeychain(SecKeychainItemRef item);   /* borrowed */
std::string ItemUid(SecKeychainItemRef item);
SecItemClass ItemClassOf(SecKeychainItemRef item);

/* One match of a search: the keychain (an index into the search's keychains) and the uid. */
struct SearchHit {
    size_t      keychain;
    std::string uid;
    SecItemClass itemClass;
};

/*
** Where a search stands: what it matches; for each of its keychains the newest row id when
** the search was made (its listing there ends at that id); the keychain it reads now, the
** last row id read there, and how many matches the next read takes.
*/
struct SearchCursor {
    SecItemClass           itemClass{};
    std::vector<Criterion> criteria;
    std::vector<int64_t>   lastIds;
    size_t                 keychain = 0;
    int64_t                afterId = 0;
    size_t                 batch = 16;
};

/* keychainPaths: the keychains the search covers, in order (one per cursor.lastIds). */
SecKeychainSearchRef NewSearchRef(const std::vector<std::string> &keychainPaths, SearchCursor cursor);
bool IsSearch(CFTypeRef object);
SearchCursor &CursorOf(SecKeychainSearchRef search);
const std::string &SearchKeychainPath(SecKeychainSearchRef search, size_t keychain);
/* Queues matches read for the search, handed out after those queued before: all or, when it throws, none. */
void QueueHits(SecKeychainSearchRef search, const std::vector<SearchHit> &hits);
/*
** The next queued hit and the path of its keychain; false when none is queued. Does not move
** on: DropHit does, once the hit is dealt with, so a step cut short keeps it for the next.
*/
bool PeekHit(SecKeychainSearchRef search, SearchHit &hit, std::string &keychainPath);
void DropHit(SecKeychainSearchRef search);
/* The search's reference to the keychain of a hit (borrowed); null if it could not be made. */
SecKeychainRef HitKeychain(SecKeychainSearchRef search, const SearchHit &hit);

/* Runs observer whenever an item reference is freed (for tests); an empty one stops it. */
void SetItemReleaseObserver(std::function<void()> observer);

}  // namespace kcstore

#endif
