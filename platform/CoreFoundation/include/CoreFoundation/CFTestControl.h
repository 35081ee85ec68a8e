/*
** CFTestControl.h: what tests may ask of the Core Foundation runtime and make it do. Never
** used by the plug-in.
**
** Live objects are those made and not yet freed, constants excluded: a test notes the count
** before, does its work, releases what it owns and expects the same count after. For a leak
** report, the live objects can be listed with their class names.
**
** Failure injection makes object creation fail so that a creator returns NULL: the next
** `skip` creations (of the chosen type, or of any type) succeed, the `count` after them fail.
*/
#ifndef COREFOUNDATION_CFTESTCONTROL_H
#define COREFOUNDATION_CFTESTCONTROL_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

/* Objects alive now, constants excluded. */
CF_EXPORT CFIndex CFTestLiveObjectCount(void);
/* Objects of one type alive now, constants excluded. */
CF_EXPORT CFIndex CFTestLiveObjectCountOfType(CFTypeID typeID);

/* Calls visitor once for each live object with its class name. The list and the names are
** taken first, so the visitor may create and release objects; it must not release the objects
** it is given, and it may read through them only while no other thread can release them. */
typedef void (*CFTestLiveObjectVisitor)(CFTypeRef cf, const char *className, void *context);
CF_EXPORT void CFTestEnumerateLiveObjects(CFTestLiveObjectVisitor visitor, void *context);

/* Writes "CFString 2, CFDictionary 1" (live objects by class, most frequent first) with a
** terminating zero into buffer, truncated to fit bufferSize; returns the full text's length. */
CF_EXPORT CFIndex CFTestDescribeLiveObjects(char *buffer, CFIndex bufferSize);

/* Creations of typeID (0: of any type): skip succeed, then count fail. Replaces any earlier
** setting; count 0 turns injection off. */
CF_EXPORT void CFTestFailAllocations(CFTypeID typeID, CFIndex skip, CFIndex count);
/* The next count creations of any type fail. */
CF_EXPORT void CFTestFailNextAllocations(CFIndex count);
/* Turns injection off. */
CF_EXPORT void CFTestResetFailures(void);
/* Creations that failed by injection since the process started. */
CF_EXPORT CFIndex CFTestInjectedFailureCount(void);

CF_EXTERN_C_END

#endif /* COREFOUNDATION_CFTESTCONTROL_H */
