/*
** CFTimeZone.h: time zones. Every zone here has a fixed offset from GMT (no daylight saving
** rules); the system and default zones are GMT.
*/
#ifndef COREFOUNDATION_CFTIMEZONE_H
#define COREFOUNDATION_CFTIMEZONE_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFString.h>

CF_EXTERN_C_BEGIN

CF_EXPORT CFTypeID CFTimeZoneGetTypeID(void);
/* New references owned by the caller. */
CF_EXPORT CFTimeZoneRef CFTimeZoneCopySystem(void);
CF_EXPORT CFTimeZoneRef CFTimeZoneCopyDefault(void);
CF_EXPORT void CFTimeZoneResetSystem(void);
/* A zone named "GMT+hhmm" or "GMT-hhmm" (GMT for 0); NULL for an offset beyond 18 hours. */
CF_EXPORT CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef allocator, CFTimeInterval ti);
/* Knows "GMT", "UTC" and "GMT+hh[mm]"/"GMT-hh[mm]"; NULL for other names. */
CF_EXPORT CFTimeZoneRef CFTimeZoneCreateWithName(CFAllocatorRef allocator, CFStringRef name, Boolean tryAbbrev);
/* Borrowed. */
CF_EXPORT CFStringRef CFTimeZoneGetName(CFTimeZoneRef tz);
CF_EXPORT CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef tz, CFAbsoluteTime at);
CF_EXPORT Boolean CFTimeZoneIsDaylightSavingTime(CFTimeZoneRef tz, CFAbsoluteTime at);

CF_EXTERN_C_END

#endif /* COREFOUNDATION_CFTIMEZONE_H */
