/*
** variant_to_cf.h: host values into Core Foundation values.
**
** Every Core Foundation value handed out belongs to the caller, who releases it; host handles
** passed in stay the caller's. Nothing here raises a host exception or sets Lasterror.
*/
#ifndef BRIDGE_VARIANT_TO_CF_H
#define BRIDGE_VARIANT_TO_CF_H

#include <CoreFoundation/CoreFoundation.h>

#include "frame/plugin_types.h"

/* A new CFData holding a copy of the whole block (an empty CFData for a block without a data
** address); null for nil or when the data cannot be made. */
CFDataRef RBMemory2CFData(REALmemoryBlock block);

#endif /* BRIDGE_VARIANT_TO_CF_H */
