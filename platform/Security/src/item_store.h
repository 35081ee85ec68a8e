/*
** item_store.h: the item operations that the password, item, search and dictionary calls
** share: add, load through a reference, read the secret, change, delete, and find.
*/
#ifndef SECURITY_ITEM_STORE_H
#define SECURITY_ITEM_STORE_H

#include "sec_session.h"

namespace kcstore {

/*
** Turns an attribute list into stored values for a class: errSecNoSuchAttr for a tag the
** class lacks, errSecParam for a value of the wrong form (a number not of 4 bytes, a date
** not of 15 or 16, a length without data). A null list gives no attributes.
*/
OSStatus AttributesFromList(const ClassInfo &info, const SecKeychainAttributeList *list, AttributeMap &out);

/*
** Adds an item of itemClass with attributes and secret to the keychain at path. Dates
** and the default label are filled in as the class asks. itemRef (may be null) receives
** a new reference owned by the caller.
*/
OSStatus AddItem(const std::string &path, SecItemClass itemClass, AttributeMap attributes,
                 const std::string &secret, SecKeychainItemRef *itemRef);

/* The stored item behind a reference: errSecItemNotFound when it is gone, as on a Mac. */
OSStatus LoadItem(SecKeychainItemRef item, OpenKeychain &open, StoredItem &out);

/*
** The item's secret, unlocking as EnsureUnlocked does; errSecDecode when it fails to open
** (it was not sealed for this row as it now stands: another item's, or altered).
*/
OSStatus ReadSecret(OpenKeychain &open, const StoredItem &item, std::string &secret);

/*
** Sets the attributes of changes and, when secret is not null, the secret. A new secret
** or a new primary key (the secret is sealed for it) needs the keychain unlocked, as
** EnsureUnlocked does; a secret that does not open for its row is not resealed
** (errSecDecode).
*/
OSStatus ChangeItem(SecKeychainItemRef item, const AttributeMap &changes, const std::string *secret);

/*
** The matches in the keychains at paths, in keychain order then age: for each its
** keychain's index and uid. Missing keychain files are skipped when skipMissing, else
** their status is returned; the status of a file that cannot be read as a keychain (no
** keychain, damaged, not a regular file) is always returned. limit 0: all. Every match is checked against the item's own rows:
** errSecInvalidKeychain when a damaged file names an item that does not meet the criteria.
** With sealedFirst (limit 1), the one match is read into *sealedFirst by one statement:
** its sealed secret and the attributes its criteria and primary key name.
*/
OSStatus FindInKeychains(const std::vector<std::string> &paths, SecItemClass itemClass,
                         const std::vector<Criterion> &criteria, size_t limit, bool skipMissing,
                         std::vector<SearchHit> &hits, StoredItem *sealedFirst = nullptr);

}  // namespace kcstore

#endif
