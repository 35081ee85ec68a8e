/*
** SecKeychainSearch.h: searches of items by class and attribute values.
**
** A search covers the items that existed when it was created, keychain by keychain, oldest
** first, and reads its matches a batch at a time as it is stepped. So it never hands out an
** item deleted before it was created, nor skips one that exists throughout. An item added
** since is not handed out; one deleted since is skipped unless its batch was read before it
** went (its reference then gives errSecItemNotFound); one changed since is handed out once,
** if it still matches when its batch is read.
*/
#ifndef SECURITY_SECKEYCHAINSEARCH_H
#define SECURITY_SECKEYCHAINSEARCH_H

#include <Security/SecKeychainItem.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The type of every search reference. */
CFTypeID SecKeychainSearchGetTypeID(void);

/*
** Creates a search over keychainOrArray: one SecKeychainRef, a CFArray of them, or NULL
** for the search list of the current preference domain; a missing keychain file is passed
** over, as the finds do, and one that cannot be read as a keychain gives its status. Items of itemClass match when
** every attribute of attrList (NULL or count 0: none) equals the item's stored bytes; an
** attribute never set counts as the empty value. searchRef receives a new reference owned
** by the caller.
*/
OSStatus SecKeychainSearchCreateFromAttributes(CFTypeRef keychainOrArray, SecItemClass itemClass,
                                               const SecKeychainAttributeList *attrList,
                                               SecKeychainSearchRef *searchRef);

/*
** The next match as a new item reference owned by the caller; errSecItemNotFound when no
** match is left. A batch that cannot be read (memory, I/O, a busy or damaged file) gives its
** status, and the search stays where it was.
*/
OSStatus SecKeychainSearchCopyNext(SecKeychainSearchRef searchRef, SecKeychainItemRef *itemRef);

#ifdef __cplusplus
}
#endif

#endif /* SECURITY_SECKEYCHAINSEARCH_H */
