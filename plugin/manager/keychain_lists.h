/*
** keychain_lists.h: the conversions between a host array of KeychainZEK and a Core
** Foundation array of keychain references, shared by the search-list services and the
** keychain-list search.
*/
#ifndef MANAGER_KEYCHAIN_LISTS_H
#define MANAGER_KEYCHAIN_LISTS_H

#include <CoreFoundation/CoreFoundation.h>

#include "frame/plugin_types.h"

/*
** A new mutable Core Foundation array, owned by the caller, of the keychain references of
** list's elements in their order; nil elements and unbound ones (Handle 0) are left out. An
** empty or nil host array gives an empty array. The array is made without a capacity, so a
** list of any length is carried whole. Null only when the array cannot be created; that, or
** a keychain that could not be appended, marks the plug-in call (-108, bridge/text.h).
*/
CFArrayRef CopyKeychainList(REALarrayObject list);

/*
** Appends to the empty host array a new KeychainZEK for each keychain reference of
** keychains, in order and without gaps; values of another type are skipped. A wrapper the
** host cannot make is inserted as nil. The caller keeps and releases keychains.
*/
void AddKeychainArray(REALarrayObject array, CFArrayRef keychains);

#endif /* MANAGER_KEYCHAIN_LISTS_H */
