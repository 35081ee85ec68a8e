/*
** date.cpp: CFDate, the Gregorian calendar conversions and CFTimeZone.
**
** Calendar arithmetic counts days from 1 January 2001 (the reference date) with the
** proleptic Gregorian calendar; a time zone only shifts the time by its fixed offset.
*/
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace cf {
namespace {

// Converts between seconds counted from the reference date, held as a double, and calendar fields,
// and wraps such times and time zones as runtime objects. Towards fields, a time is shifted and
// limited by localSeconds, floored to a day number and split by civilFromDays; the way back builds
// the day number with daysFromCivil and subtracts the zone's offset. Adding units goes through
// both directions, so month lengths are respected. In these conversions a null zone means GMT.
struct DateBody {
    CFAbsoluteTime at;
};

Boolean dateEqual(CFTypeRef a, CFTypeRef b) { return body<DateBody>(a)->at == body<DateBody>(b)->at; }
CFHashCode dateHash(CFTypeRef cf) {
    double at = body<DateBody>(cf)->at;
    // Times within one second share a hash: 5.2 and 5.9 both give 5, and dateEqual separates them.
    return static_cast<CFHashCode>(static_cast<int64_t>(std::floor(at)));
}

/* Days between 1 March of year 0 and the date (Howard Hinnant's civil-days algorithm),
** shifted so that 1 January 2001 is day 0. month is 1 to 12. */
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps it out of the month formula.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are moved down first: year -1 gives era
    // -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1 January 2001 the shifted year is 2000, so era is 5, yoe 0 and doy 306; 5 * 146097 +
    // 306 - 730791 is 0.
    return era * 146097 + doe - 730791;   /* 730791: the count from 1 March of year 0 to 1 January 2001 */
}

void civilFromDays(int64_t z, int64_t &y, int &m, int &d) {
    z += 730791;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    /* Within its 400-year era the day fits 32 bits, whose divisions cost far less on i386. */
    const int32_t doe = static_cast<int32_t>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters only on the era's
    // final day: 146096 gives 145999 / 365 = 399, where without it the result would be 400.
    const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0. Day 306 gives mp 10, hence d 1 and m 1: 1 January, whose
    // year is one above the March-based one.
    const int32_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12, as it indexes the table directly.
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

/* Floor division that also works for negative numerators. */
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

CFTimeInterval offsetOf(CFTimeZoneRef tz, CFAbsoluteTime at) { return tz != nullptr ? CFTimeZoneGetSecondsFromGMT(tz, at) : 0.0; }

/* The seconds since the reference date shifted into tz, kept where the calendar arithmetic
** is defined: not-a-number counts as the reference date itself, and times beyond what a
** 32-bit year can name (either way, infinities included) stop at that limit. */
double localSeconds(CFAbsoluteTime at, CFTimeZoneRef tz) {
    // This is about 2.12 thousand million years of seconds, just inside what SInt32 holds, so the
    // year cast later on does not overflow.
    const double kLimit = 6.7e16;   /* about two thousand million years */
    double local = at + offsetOf(tz, at);
    // Must precede the limits: std::min(kLimit, NaN) returns kLimit, which would turn not-a-number
    // into the farthest future.
    if (std::isnan(local)) return 0.0;
    return std::max(-kLimit, std::min(kLimit, local));
}

CFStringRef dateDescription(CFTypeRef cf) {
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(body<DateBody>(cf)->at, nullptr);
    char text[64];
    // The null zone above makes the fixed +0000 true. Fractions of a second are cut off, so 59.9
    // prints as 59.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", static_cast<int>(g.year), g.month, g.day,
                  g.hour, g.minute, static_cast<int>(g.second));
    return makeStringUTF8(text);
}

/* ---- Time zones: a name and a fixed offset in seconds. */

struct TimeZoneBody {
    CFStringRef    name;   /* owned */
    CFTimeInterval offset;
};

void finalizeTimeZone(CFTypeRef cf) { CFRelease(body<TimeZoneBody>(cf)->name); }
Boolean timeZoneEqual(CFTypeRef a, CFTypeRef b) {
    // The offset must be compared too, since names are rounded to minutes: offsets of 0 and 20
    // seconds are both named GMT.
    return body<TimeZoneBody>(a)->offset == body<TimeZoneBody>(b)->offset && CFEqual(body<TimeZoneBody>(a)->name, body<TimeZoneBody>(b)->name);
}
CFHashCode timeZoneHash(CFTypeRef cf) { return CFHash(body<TimeZoneBody>(cf)->name); }
CFStringRef timeZoneDescription(CFTypeRef cf) { return static_cast<CFStringRef>(CFRetain(body<TimeZoneBody>(cf)->name)); }

CFTimeZoneRef makeTimeZone(CFStringRef name, CFTimeInterval offset) {
    CFTypeRef tz = create<TimeZoneBody>(kTypeTimeZone, TimeZoneBody{name, offset});
    // Retained only once the object exists, so a failure leaves the name's count untouched.
    // finalizeTimeZone gives this reference back.
    if (tz != nullptr) CFRetain(name);
    return static_cast<CFTimeZoneRef>(tz);
}

}  // namespace

// No finalizer is given, as the body is a plain number that owns nothing.
const CFRuntimeTypeInfo kDateTypeInfo = {0, "CFDate", nullptr, dateEqual, dateHash, dateDescription};
const CFRuntimeTypeInfo kTimeZoneTypeInfo = {0, "CFTimeZone", finalizeTimeZone, timeZoneEqual, timeZoneHash, timeZoneDescription};

}  // namespace cf

using namespace cf;

// 11323 days of 86400 seconds: 31 years, 8 of them leap years.
const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
const CFTimeInterval kCFAbsoluteTimeIntervalSince1904 = 3061152000.0;

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) - kCFAbsoluteTimeIntervalSince1970 + static_cast<double>(now.tv_nsec) * 1e-9;
}

/* ---- CFDate. */

CFTypeID CFDateGetTypeID(void) { return kTypeDate; }

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) { return static_cast<CFDateRef>(create<DateBody>(kTypeDate, DateBody{at})); }

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate) { return checked<DateBody>(theDate, kTypeDate, "CFDateGetAbsoluteTime")->at; }

CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef theDate, CFDateRef otherDate) {
    return CFDateGetAbsoluteTime(theDate) - CFDateGetAbsoluteTime(otherDate);
}

CFComparisonResult CFDateCompare(CFDateRef theDate, CFDateRef otherDate, void *) {
    CFAbsoluteTime a = CFDateGetAbsoluteTime(theDate), b = CFDateGetAbsoluteTime(otherDate);
    return a < b ? kCFCompareLessThan : a > b ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

/* ---- Gregorian conversions. */

Boolean CFGregorianDateIsValid(CFGregorianDate gdate, CFOptionFlags unitFlags) {
    if ((unitFlags & kCFGregorianUnitsMonths) && (gdate.month < 1 || gdate.month > 12)) return false;
    if (unitFlags & kCFGregorianUnitsDays) {
        // The month is tested even when only the days flag is set, because daysInMonth needs a
        // valid one. 29 February passes for 2000 and fails for 2001.
        if (gdate.month < 1 || gdate.month > 12 || gdate.day < 1 || gdate.day > daysInMonth(gdate.year, gdate.month)) return false;
    }
    if ((unitFlags & kCFGregorianUnitsHours) && (gdate.hour < 0 || gdate.hour > 23)) return false;
    if ((unitFlags & kCFGregorianUnitsMinutes) && (gdate.minute < 0 || gdate.minute > 59)) return false;
    // Written as a negated range so that not-a-number is refused as well.
    if ((unitFlags & kCFGregorianUnitsSeconds) && !(gdate.second >= 0.0 && gdate.second < 60.0)) return false;
    return true;
}

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate, CFTimeZoneRef tz) {
    int64_t months = static_cast<int64_t>(gdate.month) - 1;
    // Months outside 1 to 12 carry into the year: month 14 of 2001 becomes February 2002, and
    // month 0 becomes December 2000.
    int64_t year = gdate.year + floorDiv(months, 12);
    int64_t month = months - floorDiv(months, 12) * 12 + 1;
    // The day is added as a plain count, so 31 April comes out as 1 May.
    int64_t days = daysFromCivil(year, month, 1) + gdate.day - 1;
    double at = static_cast<double>(days) * 86400.0 + gdate.hour * 3600.0 + gdate.minute * 60.0 + gdate.second;
    return at - offsetOf(tz, at);
}

CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef tz) {
    double local = localSeconds(at, tz);
    // Floor, not truncation, puts times before 2001 on the right day: -1 gives day -1 and second
    // 86399, which is 23:59:59 on 31 December 2000.
    double dayStart = std::floor(local / 86400.0);
    double secondsOfDay = local - dayStart * 86400.0;
    int64_t year;
    int month, day;
    civilFromDays(static_cast<int64_t>(dayStart), year, month, day);
    int whole = static_cast<int>(std::floor(secondsOfDay));
    // Rounding can yield a full 86400: for local -1e-12 the day is -1 and adding 86400 swallows
    // the fraction. The cap keeps the hour at 23.
    if (whole >= 86400) whole = 86399;
    CFGregorianDate g;
    g.year = static_cast<SInt32>(year);
    g.month = static_cast<SInt8>(month);
    g.day = static_cast<SInt8>(day);
    g.hour = static_cast<SInt8>(whole / 3600);
    g.minute = static_cast<SInt8>(whole / 60 % 60);
    // Subtracts the start of the minute only, so the fraction survives: 3725.5 gives 1 hour, 2
    // minutes and 5.5 seconds.
    g.second = secondsOfDay - (whole - whole % 60);
    return g;
}

CFAbsoluteTime CFAbsoluteTimeAddGregorianUnits(CFAbsoluteTime at, CFTimeZoneRef tz, CFGregorianUnits units) {
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(at, tz);
    int64_t months = static_cast<int64_t>(g.month) - 1 + units.months + static_cast<int64_t>(units.years) * 12;
    int64_t year = g.year + floorDiv(months, 12);
    int month = static_cast<int>(months - floorDiv(months, 12) * 12 + 1);
    // The day is cut to the length of the target month: 31 January 2001 plus one month is 28
    // February.
    int day = std::min<int>(g.day, daysInMonth(year, month));
    CFGregorianDate moved = {static_cast<SInt32>(year), static_cast<SInt8>(month), static_cast<SInt8>(day), g.hour, g.minute, g.second};
    // Days and smaller units are added after the month step, so 31 January 2001 plus one month and
    // one day is 1 March.
    return CFGregorianDateGetAbsoluteTime(moved, tz) + units.days * 86400.0 + units.hours * 3600.0 + units.minutes * 60.0 + units.seconds;
}

SInt32 CFAbsoluteTimeGetDayOfWeek(CFAbsoluteTime at, CFTimeZoneRef tz) {
    int64_t days = static_cast<int64_t>(std::floor(localSeconds(at, tz) / 86400.0));
    // Monday is 1 and Sunday 7. Floor division keeps this right for earlier days: day -1 gives -1
    // + 7 + 1 = 7.
    return static_cast<SInt32>(days - floorDiv(days, 7) * 7 + 1);   /* 1 January 2001 was a Monday */
}

SInt32 CFAbsoluteTimeGetDayOfYear(CFAbsoluteTime at, CFTimeZoneRef tz) {
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(at, tz);
    return static_cast<SInt32>(daysFromCivil(g.year, g.month, g.day) - daysFromCivil(g.year, 1, 1) + 1);
}

/* ---- CFTimeZone. */

CFTypeID CFTimeZoneGetTypeID(void) { return kTypeTimeZone; }

// The host's zone setting is not consulted; the system zone is GMT.
CFTimeZoneRef CFTimeZoneCopySystem(void) { return CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 0.0); }

CFTimeZoneRef CFTimeZoneCopyDefault(void) { return CFTimeZoneCopySystem(); }

void CFTimeZoneResetSystem(void) {}

CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef, CFTimeInterval ti) {
    // The negated test also refuses not-a-number. Offsets of exactly 18 hours either way are
    // accepted.
    if (!(std::fabs(ti) <= 18 * 3600.0)) return nullptr;
    // Only the name is rounded to minutes; the zone keeps ti exactly. -12600 gives -210 minutes
    // and the name GMT-0330.
    long minutes = std::lround(ti / 60.0);
    char name[32];
    if (minutes == 0) std::snprintf(name, sizeof name, "GMT");
    else std::snprintf(name, sizeof name, "GMT%c%02ld%02ld", minutes < 0 ? '-' : '+', std::labs(minutes) / 60, std::labs(minutes) % 60);
    CFStringRef n = makeStringUTF8(name);
    if (n == nullptr) return nullptr;
    CFTimeZoneRef tz = makeTimeZone(n, ti);
    // makeTimeZone holds its own reference by now, or failed and took none; either way this one
    // must go.
    CFRelease(n);
    return tz;
}

CFTimeZoneRef CFTimeZoneCreateWithName(CFAllocatorRef alloc, CFStringRef name, Boolean) {
    if (name == nullptr) return nullptr;
    std::string text = utf8Of(name);
    if (text == "GMT" || text == "UTC") return CFTimeZoneCreateWithTimeIntervalFromGMT(alloc, 0.0);
    int hours = 0, minutes = 0;
    char sign = 0, extra = 0;
    // Minutes are optional: GMT+5 fills two fields and GMT+0530 three. A further character after
    // the minutes fills extra, and four fields are refused below.
    int fields = std::sscanf(text.c_str(), "GMT%c%2d%2d%c", &sign, &hours, &minutes, &extra);
    if ((fields != 2 && fields != 3) || (sign != '+' && sign != '-') || hours > 18 || minutes > 59) return nullptr;
    double offset = (hours * 3600.0 + minutes * 60.0) * (sign == '-' ? -1 : 1);
    // The name is built anew from the offset, so GMT+5 yields a zone named GMT+0500. GMT+1830 gets
    // this far and is turned down by the 18-hour limit.
    return CFTimeZoneCreateWithTimeIntervalFromGMT(alloc, offset);
}

// The name still belongs to the zone; a caller that keeps it longer must retain it.
CFStringRef CFTimeZoneGetName(CFTimeZoneRef tz) { return checked<TimeZoneBody>(tz, kTypeTimeZone, "CFTimeZoneGetName")->name; }

CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef tz, CFAbsoluteTime) {
    return checked<TimeZoneBody>(tz, kTypeTimeZone, "CFTimeZoneGetSecondsFromGMT")->offset;
}

Boolean CFTimeZoneIsDaylightSavingTime(CFTimeZoneRef tz, CFAbsoluteTime) {
    // Called only for its check of the argument; a fixed offset has no daylight saving time.
    checked<TimeZoneBody>(tz, kTypeTimeZone, "CFTimeZoneIsDaylightSavingTime");
    return false;
}
