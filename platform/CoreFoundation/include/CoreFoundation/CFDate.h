/*
** CFDate.h: points in time and their calendar form.
**
** An absolute time counts seconds from the reference date, 1 January 2001 00:00:00 GMT.
** The calendar conversions use the proleptic Gregorian calendar; a NULL time zone means GMT.
*/
#ifndef COREFOUNDATION_CFDATE_H
#define COREFOUNDATION_CFDATE_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;

CF_EXPORT const CFTimeInterval kCFAbsoluteTimeIntervalSince1970;   /* 978307200.0 */
CF_EXPORT const CFTimeInterval kCFAbsoluteTimeIntervalSince1904;   /* 3061152000.0 */

/* The current time. */
CF_EXPORT CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

typedef const struct __CFDate     *CFDateRef;
typedef const struct __CFTimeZone *CFTimeZoneRef;

CF_EXPORT CFTypeID CFDateGetTypeID(void);
CF_EXPORT CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
CF_EXPORT CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate);
CF_EXPORT CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef theDate, CFDateRef otherDate);
CF_EXPORT CFComparisonResult CFDateCompare(CFDateRef theDate, CFDateRef otherDate, void *context);

typedef struct CFGregorianDate {
    SInt32 year;
    SInt8  month;    /* 1 to 12 */
    SInt8  day;      /* 1 to 31 */
    SInt8  hour;     /* 0 to 23 */
    SInt8  minute;   /* 0 to 59 */
    double second;   /* 0 up to (not including) 60 */
} CFGregorianDate;

typedef struct CFGregorianUnits {
    SInt32 years;
    SInt32 months;
    SInt32 days;
    SInt32 hours;
    SInt32 minutes;
    double seconds;
} CFGregorianUnits;

typedef CF_OPTIONS(CFOptionFlags, CFGregorianUnitFlags) {
    kCFGregorianUnitsYears   = (1UL << 0),
    kCFGregorianUnitsMonths  = (1UL << 1),
    kCFGregorianUnitsDays    = (1UL << 2),
    kCFGregorianUnitsHours   = (1UL << 3),
    kCFGregorianUnitsMinutes = (1UL << 4),
    kCFGregorianUnitsSeconds = (1UL << 5),
    kCFGregorianAllUnits     = 0x00FFFFFF
};

/* True when the fields named by unitFlags are in their ranges (the day within its month). */
CF_EXPORT Boolean CFGregorianDateIsValid(CFGregorianDate gdate, CFOptionFlags unitFlags);
/* Fields out of range carry over (month 13 is January of the next year). */
CF_EXPORT CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate, CFTimeZoneRef tz);
CF_EXPORT CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef tz);
CF_EXPORT CFAbsoluteTime CFAbsoluteTimeAddGregorianUnits(CFAbsoluteTime at, CFTimeZoneRef tz, CFGregorianUnits units);
/* 1 Monday to 7 Sunday. */
CF_EXPORT SInt32 CFAbsoluteTimeGetDayOfWeek(CFAbsoluteTime at, CFTimeZoneRef tz);
/* 1 to 366. */
CF_EXPORT SInt32 CFAbsoluteTimeGetDayOfYear(CFAbsoluteTime at, CFTimeZoneRef tz);

CF_EXTERN_C_END

#endif /* COREFOUNDATION_CFDATE_H */
