/*
** date_test.cpp: dates, the Gregorian conversions in GMT and in fixed time zones.
*/
#include "cf_test_support.h"

#include <cmath>

namespace {

using Dates = CFTest;

// One instant and the GMT fields that name it. A row is checked in both directions, so its fields
// must name the instant exactly, and in range: a month of 13 would convert to a time but never
// come back as 13.
struct CalendarRow {
    CFAbsoluteTime at;
    SInt32 year;
    int month, day, hour, minute;
    double second;
};

// Times are seconds from 1 January 2001, 00:00 GMT, and earlier ones are negative. 36288000 is 420
// days: 365 for 2001, 31 for January and 24 more, hence 25 February 2002. Year 1 lies 730485 days
// back, which is five 400-year cycles of 146097 days. The 2101 row is 36524 days on, not 36525,
// because 2100 has no leap day.
const CalendarRow kCalendar[] = {
    {0.0,            2001,  1,  1,  0,  0,  0.0},
    {-1.0,           2000, 12, 31, 23, 59, 59.0},
    {86399.5,        2001,  1,  1, 23, 59, 59.5},
    {-978307200.0,   1970,  1,  1,  0,  0,  0.0},
    {-3061152000.0,  1904,  1,  1,  0,  0,  0.0},
    {36288000.0,     2002,  2, 25,  0,  0,  0.0},
    {604713600.0,    2020,  3,  1,  0,  0,  0.0},
    {604627200.0,    2020,  2, 29,  0,  0,  0.0},
    {603849600.0,    2020,  2, 20,  0,  0,  0.0},
    {951696000.0,    2031,  2, 28,  0,  0,  0.0},
    {-31622400.0,    2000,  1,  1,  0,  0,  0.0},    /* 2000 was a leap year */
    {-63113904000.0,    1,  1,  1,  0,  0,  0.0},
    {3155673600.0,   2101,  1,  1,  0,  0,  0.0},
};

TEST_F(Dates, AbsoluteTimesAndGregorianDatesConvertBothWays) {
    for (const CalendarRow &row : kCalendar) {
        CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(row.at, nullptr);
        EXPECT_EQ(g.year, row.year) << row.at;
        EXPECT_EQ(g.month, row.month) << row.at;
        EXPECT_EQ(g.day, row.day) << row.at;
        EXPECT_EQ(g.hour, row.hour) << row.at;
        EXPECT_EQ(g.minute, row.minute) << row.at;
        EXPECT_DOUBLE_EQ(g.second, row.second) << row.at;
        // This converts the fields just computed, not the row's, so the time must survive the full
        // round trip.
        EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(g, nullptr), row.at);
    }
}

TEST_F(Dates, OutOfRangeFieldsCarryOver) {
    CFGregorianDate thirteenth = {2001, 13, 1, 0, 0, 0.0};
    CFGregorianDate jan32 = {2001, 1, 32, 0, 0, 0.0};
    CFGregorianDate month0 = {2001, 0, 1, 0, 0, 0.0};
    // Month 13 of 2001 is read as January 2002, a whole year of 365 days after the reference date.
    EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(thirteenth, nullptr), 365 * 86400.0);
    EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(jan32, nullptr), 31 * 86400.0);
    // Month 0 is the December before, and 1 December 2000 is 31 days before the reference date.
    EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(month0, nullptr), -31 * 86400.0);
    EXPECT_FALSE(CFGregorianDateIsValid(thirteenth, kCFGregorianAllUnits));
    // The day can be judged only against its month and year: 29 February fails in 2001 and passes
    // in the leap year 2004 below.
    EXPECT_FALSE(CFGregorianDateIsValid(CFGregorianDate{2001, 2, 29, 0, 0, 0.0}, kCFGregorianUnitsDays));
    EXPECT_TRUE(CFGregorianDateIsValid(CFGregorianDate{2004, 2, 29, 23, 59, 59.9}, kCFGregorianAllUnits));
}

/* Times no calendar can name still give a well-formed date and weekday, never a crash:
** not-a-number reads as the reference date, the rest stop at the farthest year. */
TEST_F(Dates, TimesBeyondTheCalendarGiveWellFormedDates) {
    const struct {
        CFAbsoluteTime at;
        bool           referenceDate;
    } kRows[] = {
        {std::nan(""),  true},
        {INFINITY,      false},
        {-INFINITY,     false},
        {1e300,         false},
        {-1e300,        false},
    };
    for (const auto &row : kRows) {
        CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(row.at, nullptr);
        EXPECT_TRUE(CFGregorianDateIsValid(g, kCFGregorianAllUnits)) << row.at;
        SInt32 weekday = CFAbsoluteTimeGetDayOfWeek(row.at, nullptr);
        EXPECT_TRUE(weekday >= 1 && weekday <= 7) << row.at;
        // The year is widened to double before std::abs, because the lowest SInt32 has no positive
        // counterpart.
        if (row.referenceDate) EXPECT_EQ(g.year, 2001) << row.at;
        else EXPECT_GT(std::abs(static_cast<double>(g.year)), 1e9) << row.at;
    }
}

TEST_F(Dates, TimeZonesShiftByTheirOffset) {
    CFOwned<CFTimeZoneRef> plus2(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 7200.0));
    // Offsets are seconds east of GMT, so -19800 is five and a half hours west.
    CFOwned<CFTimeZoneRef> minus530(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, -19800.0));
    ASSERT_TRUE(plus2 && minus530);
    EXPECT_EQ(Utf8(CFTimeZoneGetName(plus2)), "GMT+0200");
    EXPECT_EQ(Utf8(CFTimeZoneGetName(minus530)), "GMT-0530");
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(plus2, 0.0), 7200.0);
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(0.0, plus2);
    EXPECT_EQ(g.hour, 2);
    // The zone used to split the time must also be used to join it: read as GMT, 02:00 would give
    // 7200, not 0.
    EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(g, plus2), 0.0);
    // Midnight less 5:30 falls on the previous day, so the year, day, hour and minute all change.
    g = CFAbsoluteTimeGetGregorianDate(0.0, minus530);
    EXPECT_EQ(g.year, 2000);
    EXPECT_EQ(g.day, 31);
    EXPECT_EQ(g.hour, 18);
    EXPECT_EQ(g.minute, 30);
    EXPECT_EQ(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 19 * 3600.0), nullptr);
    // A zone made from the name alone must equal the one made from the offset.
    CFOwned<CFTimeZoneRef> named(CFTimeZoneCreateWithName(nullptr, CFSTR("GMT+0200"), false));
    EXPECT_TRUE(CFEqual(named, plus2));
    EXPECT_EQ(CFTimeZoneCreateWithName(nullptr, CFSTR("Mars/Olympus"), false), nullptr);
    CFOwned<CFTimeZoneRef> system(CFTimeZoneCopySystem());
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(system, 0.0), 0.0);
}

TEST_F(Dates, DatesHoldTheirTimeAndCompare) {
    // late and same are created separately with one time, so the checks below ask for equality by
    // value.
    CFOwned<CFDateRef> early(CFDateCreate(nullptr, -5.0)), late(CFDateCreate(nullptr, 10.0)), same(CFDateCreate(nullptr, 10.0));
    EXPECT_EQ(CFDateGetAbsoluteTime(early), -5.0);
    EXPECT_EQ(CFDateCompare(early, late, nullptr), kCFCompareLessThan);
    EXPECT_EQ(CFDateCompare(late, early, nullptr), kCFCompareGreaterThan);
    EXPECT_EQ(CFDateCompare(late, same, nullptr), kCFCompareEqualTo);
    EXPECT_TRUE(CFEqual(late, same));
    EXPECT_EQ(CFHash(late), CFHash(same));
    // The result is the first date minus the second: 10 - (-5) = 15.
    EXPECT_EQ(CFDateGetTimeIntervalSinceDate(late, early), 15.0);
    EXPECT_EQ(Describe(early), "2000-12-31 23:59:55 +0000");
    CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    EXPECT_GT(now, 700000000.0) << "after 2023";
}

TEST_F(Dates, WeekdaysDaysOfYearAndAddingUnits) {
    EXPECT_EQ(CFAbsoluteTimeGetDayOfWeek(0.0, nullptr), 1) << "1 January 2001 was a Monday";
    // Weekdays run from Monday as 1 to Sunday as 7, so the day before the reference Monday is 7,
    // not 0.
    EXPECT_EQ(CFAbsoluteTimeGetDayOfWeek(-86400.0, nullptr), 7);
    // Days of the year count from 1, which makes the last day of a leap year 366.
    EXPECT_EQ(CFAbsoluteTimeGetDayOfYear(CFGregorianDateGetAbsoluteTime(CFGregorianDate{2004, 12, 31, 12, 0, 0}, nullptr), nullptr), 366);
    CFGregorianUnits oneMonth = {0, 1, 0, 0, 0, 0.0};
    CFAbsoluteTime jan31 = CFGregorianDateGetAbsoluteTime(CFGregorianDate{2001, 1, 31, 0, 0, 0}, nullptr);
    // Adding a month to 31 January stops at the last day of February. It does not run on into
    // March, unlike the day field in OutOfRangeFieldsCarryOver, where 32 January becomes 1
    // February.
    CFGregorianDate feb = CFAbsoluteTimeGetGregorianDate(CFAbsoluteTimeAddGregorianUnits(jan31, nullptr, oneMonth), nullptr);
    EXPECT_EQ(feb.month, 2);
    EXPECT_EQ(feb.day, 28);
}

}  // namespace
