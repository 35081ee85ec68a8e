/*
** SecKeychainSearch.h: searches of items by class and attribute values.
**
** A search sees the items that matched when it was created, in one order; items deleted
** since are skipped as the search reaches them.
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
** for the search list of the current preference domain; keychains that cannot be opened (a
** missing or damaged file) are passed over, as the finds do. Items of itemClass match when
** every attribute of attrList (NULL or count 0: none) equals the item's stored bytes; an
** attribute never set counts as the empty value. searchRef receives a new reference owned
** by the caller.
*/
OSStatus SecKeychainSearchCreateFromAttributes(CFTypeRef keychainOrArray, SecItemClass itemClass,
                                               const SecKeychainAttributeList *attrList,
                                               SecKeychainSearchRef *searchRef);

/*
** The next match as a new item reference owned by the caller; errSecItemNotFound when no
** match is left.
*/
OSStatus SecKeychainSearchCopyNext(SecKeychainSearchRef searchRef, SecKeychainItemRef *itemRef);

#ifdef __cplusplus
}
#endif

#endif /* SECURITY_SECKEYCHAINSEARCH_H */
