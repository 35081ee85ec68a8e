/*
** item_queries_test_control.h: the array fillers behind CopyMatchingDictionaries and
** CopyMatchingItems, for the plug-in's unit tests. The host reaches them only through those
** two members; a test gives them arrays no Keychain Services call returns (members of mixed
** types) to show what is kept. Only item_queries.cpp, which defines them, and tests include it.
*/
#ifndef MANAGER_ITEM_QUERIES_TEST_CONTROL_H
#define MANAGER_ITEM_QUERIES_TEST_CONTROL_H

#include <CoreFoundation/CoreFoundation.h>

#include "frame/plugin_types.h"

/* Append to the host array, in the Core Foundation array's order and without gaps, a new host
** Dictionary for each dictionary member, or a new KeychainItemZEK for each item reference;
** members of other types are left out. False when a member was lost for lack of memory (the
** appending stops there, and the array holds only the members before it). */
bool AddDictionaryArray(REALarrayObject result, CFArrayRef array);
bool AddKeychainItemArray(REALarrayObject result, CFArrayRef array);

#endif /* MANAGER_ITEM_QUERIES_TEST_CONTROL_H */
