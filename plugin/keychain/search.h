/*
** search.h: the attribute list that the attribute searches hand to Keychain Services, built
** from two parallel host string arrays of attribute tags and values.
*/
#ifndef KEYCHAIN_SEARCH_H
#define KEYCHAIN_SEARCH_H

#include <Security/Security.h>

#include "frame/plugin_types.h"

/*
** Builds in *list the attribute list of keys and values: one attribute per key, in order,
** tagged with the key's first four characters (padded with blanks), holding the UTF-8 bytes
** of the value of the same index in a zero-filled buffer of length + 4 bytes, so that at
** least four zero bytes follow them; a key without a value gets length 0 and a buffer of
** four zero bytes. Values beyond the last key are ignored. Without keys *list is null, which
** asks for no attribute criteria.
**
** errSecSuccess, the list then belonging to the caller, who frees it with FreeList; or
** errSecAllocate when any part cannot be allocated, with *list null and nothing left
** allocated: a list with attributes missing would widen the search.
*/
OSStatus BuildList(REALarrayString keys, REALarrayString values, SecKeychainAttributeList **list);

/* Frees a list that BuildList made: every value buffer, the attribute array and the list
** record. Null is skipped. */
void FreeList(SecKeychainAttributeList *list);

#endif /* KEYCHAIN_SEARCH_H */
