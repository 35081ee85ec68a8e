/*
** sec_objects.h: the three Core Foundation types of this library and what they carry.
**
**  - a keychain reference names a keychain file by its absolute path; two references to
**    one path are equal (CFEqual) and share the file's lock state;
**  - an item reference holds its keychain reference (retained) and the item's identity
**    (at most kMaxUidBytes bytes), in one small block;
**  - a search reference holds a reference to each keychain it covers and the matches not
**    yet handed out, each dropped as it is handed out.
**
** Every New* function hands out a reference owned by the caller (one CFRelease).
*/
#ifndef SECURITY_SEC_OBJECTS_H
#define SECURITY_SEC_OBJECTS_H

#include <Security/SecKeychain.h>
#include <Security/SecKeychainSearch.h>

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

/* keychainPaths: the keychains of the hits, in order. */
SecKeychainSearchRef NewSearchRef(const std::vector<std::string> &keychainPaths, std::vector<SearchHit> hits);
bool IsSearch(CFTypeRef object);
/*
** The next hit and the path of its keychain; false when none is left. Does not move on:
** DropHit does, once the hit is dealt with, so a step cut short keeps it for the next.
*/
bool PeekHit(SecKeychainSearchRef search, SearchHit &hit, std::string &keychainPath);
void DropHit(SecKeychainSearchRef search);
/* The search's reference to the keychain of a hit (borrowed); null if it could not be made. */
SecKeychainRef HitKeychain(SecKeychainSearchRef search, const SearchHit &hit);

}  // namespace kcstore

#endif
