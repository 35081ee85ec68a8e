/*
** item_queries.h: the result conversions of the dictionary item functions.
**
** The item functions wrap a keychain, item or search reference that comes back on its own in
** the plug-in's classes; members of an array result and values of a dictionary result go
** through the general conversion (bridge/cf_to_variant.h). The array methods keep only the
** members of the type they return (item_queries_test_control.h). Core Foundation values passed in stay the caller's.
*/
#ifndef MANAGER_ITEM_QUERIES_H
#define MANAGER_ITEM_QUERIES_H

#include <CoreFoundation/CoreFoundation.h>

#include "frame/plugin_types.h"

/* A top-level result (not null) as a new host value: a KeychainZEK, KeychainItemZEK or
** KeychainSearchZEK for those references, else GetCFTypeAsVariant of it; nil when none can
** be made. */
REALobject GetCFTypeAsVariantSpecial(CFTypeRef value);

#endif /* MANAGER_ITEM_QUERIES_H */
