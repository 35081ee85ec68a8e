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
** not of 15 or 16, a length without data). A null list gives no attributes. A list that
** counts attributes has them: the public calls stop the process otherwise (misuse.h).
*/
OSStatus AttributesFromList(const ClassInfo &info, const SecKeychainAttributeList *list, AttributeMap &out);

/* Whether an add sets the creation and modification dates to now (every add on the Mac,
** replacing dates the caller gave) or keeps the dates given (a copy of an existing item). */
enum class NewDates { Now, AsGiven };

/*
** Adds an item of itemClass with attributes and secret to the keychain at path. Dates (as
** dates says) and the default label are filled in as the class asks. itemRef (may be null)
** receives a new reference owned by the caller.
*/
OSStatus AddItem(const std::string &path, SecItemClass itemClass, AttributeMap attributes,
                 const std::string &secret, SecKeychainItemRef *itemRef, NewDates dates = NewDates::Now);

/*
** SecKeychainItemCreateFromContent, with the choice of dates: SecItemAdd's copy of an item
** keeps the dates of the original (NewDates::AsGiven); every other add sets them.
*/
OSStatus CreateItemFromContent(SecItemClass itemClass, SecKeychainAttributeList *attrList, UInt32 length,
                               const void *data, SecKeychainRef keychainRef, SecAccessRef initialAccess,
                               SecKeychainItemRef *itemRef, NewDates dates);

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
** The first match in the keychains at paths, in keychain order then age: hit gets its
** keychain's index and uid, found its row, sealed secret and the attributes its criteria
** and primary key name (read by one statement); errSecItemNotFound when there is none.
** Missing keychain files are passed over; the status of a file that cannot be read as a
** keychain (no keychain, damaged, not a regular file) is returned. The match is checked against the item's own rows: errSecInvalidKeychain
** when a damaged file names an item that does not meet the criteria. With opensSecret (the
** caller opens the secret through ReadFoundSecret) and criteria naming the whole primary key,
** only the item's row is read: its secret is sealed for its key, so opening it is the check.
** open gets the hit's keychain, open for the rest of the call.
*/
OSStatus FindFirst(const std::vector<std::string> &paths, SecItemClass itemClass,
                   const std::vector<Criterion> &criteria, bool opensSecret, SearchHit &hit, StoredItem &found,
                   OpenKeychain &open);

/*
** The secret of an item FindFirst found for criteria, as ReadSecret gives it, except that a
** secret that fails to open because the item's own rows do not meet the criteria gives
** errSecInvalidKeychain (a damaged file named another item).
*/
OSStatus ReadFoundSecret(OpenKeychain &open, const StoredItem &found, const std::vector<Criterion> &criteria,
                         std::string &secret);

/*
** Where a new listing of the keychains at paths ends: for each, the newest row id it then
** holds (items added later have larger ones; 0 for a missing file, passed over as FindFirst
** passes it; another file that cannot be read as a keychain gives its status). errSecNoSuchAttr for a criterion the class lacks.
*/
OSStatus StartListing(const std::vector<std::string> &paths, SecItemClass itemClass,
                      const std::vector<Criterion> &criteria, std::vector<int64_t> &lastIds);

/*
** The next items of a listing of the keychain at path: those of itemClass that meet the
** criteria with row ids above afterId and up to lastId, oldest first, at most limit, each
** checked against its own rows as FindFirst checks (rows get row id, uid and class).
** errSecNoSuchKeychain when the file is gone.
*/
OSStatus ListBatch(const std::string &path, SecItemClass itemClass, const std::vector<Criterion> &criteria,
                   int64_t afterId, int64_t lastId, size_t limit, std::vector<StoredItem> &rows);

}  // namespace kcstore

#endif
