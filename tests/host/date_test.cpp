// Dates: the six calendar fields through the property entries, TotalSeconds and its epoch,
// the text form, and a new Date holding the current local time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "host/Call.h"
#include "host/Date.h"
#include "host/Entries.h"
#include "host/Exception.h"
#include "host/MemoryBlock.h"
#include "host/String.h"
#include "host_entry.h"
#include "support/PluginFixture.h"

namespace {

using host_test::entry;

using GetInt = bool (*)(HostObject *, const char *, std::int32_t *);
using SetInt = bool (*)(HostObject *, const char *, std::int32_t);

class DateTest : public kc_test::HostTest {};

TEST_F(DateTest, FieldsAreAssignedAndReadThroughThePropertyEntries) {
  host::Value date = host::Value::object(entry<HostObject *(*)(const char *)>("PluginNewInstance")("Date"), host::Ownership::Adopt);
  ASSERT_FALSE(date.isNil());
  struct Field {
    const char *name;
    std::int32_t value;
  };
  // Day 1 first, so that today's day cannot carry the month on (see below).
  EXPECT_TRUE(entry<SetInt>("REALSetPropValueInt")(date.objectHandle(), "Day", 1));
  const Field fields[] = {{"Year", 2001}, {"Month", 2}, {"Day", 28}, {"Hour", 23}, {"Minute", 59}, {"Second", 58}};
  for (const Field &field : fields) EXPECT_TRUE(entry<SetInt>("REALSetPropValueInt")(date.objectHandle(), field.name, field.value));
  for (const Field &field : fields) {
    std::int32_t read = -1;
    EXPECT_TRUE(entry<GetInt>("REALGetPropValueInt")(date.objectHandle(), field.name, &read)) << field.name;
    EXPECT_EQ(read, field.value) << field.name;
  }
  EXPECT_EQ(host::dateFields(date.objectHandle()), std::optional<host::DateFields>({2001, 2, 28, 23, 59, 58}));
}

// As on the host, each assignment carries over into the other fields at once: a day the
// month lacks, or a field out of its usual range, moves the date then and there.
TEST_F(DateTest, EachAssignmentCarriesOverAtOnce) {
  struct Case {
    host::DateFields before;
    const char *field;
    std::int32_t value;
    host::DateFields after;
  };
  const Case cases[] = {
    {{2001, 1, 31, 12, 0, 0},  "Month",  2,  {2001, 3, 3, 12, 0, 0}},    // 31 February is 3 March
    {{2000, 2, 29, 0, 0, 0},   "Year",   2001, {2001, 3, 1, 0, 0, 0}},   // no 29 February in 2001
    {{2001, 1, 31, 0, 0, 0},   "Day",    32, {2001, 2, 1, 0, 0, 0}},     // d.Day = d.Day + 1
    {{2001, 12, 1, 0, 0, 0},   "Month",  13, {2002, 1, 1, 0, 0, 0}},
    {{2001, 3, 1, 0, 0, 0},    "Day",    0,  {2001, 2, 28, 0, 0, 0}},
    {{2001, 1, 1, 23, 59, 0},  "Second", 60, {2001, 1, 2, 0, 0, 0}},
    {{2001, 1, 1, 0, 0, 0},    "Hour",   -1, {2000, 12, 31, 23, 0, 0}},
    {{2001, 4, 30, 0, 0, 0},   "Day",    30, {2001, 4, 30, 0, 0, 0}},    // in range: unchanged
    {{1900, 2, 28, 0, 0, 0},   "Day",    29, {1900, 3, 1, 0, 0, 0}},     // no leap day in 1900
    {{2000, 2, 28, 0, 0, 0},   "Day",    29, {2000, 2, 29, 0, 0, 0}},    // but one in 2000
    {{2001, 1, 1, 0, 59, 0},   "Minute", 60, {2001, 1, 1, 1, 0, 0}},
    {{2001, 1, 1, 0, 0, 0},    "Hour",   24, {2001, 1, 2, 0, 0, 0}},
    {{2001, 6, 15, 0, 0, 0},   "Year",   200000000, {200000000, 6, 15, 0, 0, 0}},
    {{2001, 6, 15, 0, 0, 0},   "Year",   -5000, {-5000, 6, 15, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(host::dateText(c.before) + " " + c.field + " = " + std::to_string(c.value));
    host::Value date = host::dateValue(c.before);
    host::setMember(date, c.field, host::Value::integer(c.value));
    EXPECT_EQ(host::dateFields(date.objectHandle()), std::optional<host::DateFields>(c.after));
  }
  EXPECT_EQ(host::dateFields(host::dateValue({2001, 13, 0, 23, 59, 60}).objectHandle()),
            std::optional<host::DateFields>({2002, 1, 1, 0, 0, 0}))
      << "a new Date's fields carry over the same way";
}

// A test can give the host its "now": new Dates hold it until the clock is given back.
TEST_F(DateTest, ATestCanSetWhatANewDateHolds) {
  auto newDate = [] {
    return host::Value::object(entry<HostObject *(*)(const char *)>("PluginNewInstance")("Date"), host::Ownership::Adopt);
  };
  host::setDateNow(host::DateFields{2001, 1, 31, 10, 20, 30});
  EXPECT_EQ(host::dateFields(newDate().objectHandle()), std::optional<host::DateFields>({2001, 1, 31, 10, 20, 30}));
  host::setDateNow(std::nullopt);
  EXPECT_NE(host::dateFields(newDate().objectHandle())->year, 2001);
}

struct Instant {
  host::DateFields fields;
  double seconds;
  const char *text;
};

const Instant kInstants[] = {
    {{1904, 1, 1, 0, 0, 0},     0.0,          "1904-01-01 00:00:00"},
    {{1903, 12, 31, 23, 59, 59}, -1.0,        "1903-12-31 23:59:59"},
    {{2001, 1, 1, 0, 0, 0},     3061152000.0, "2001-01-01 00:00:00"},
    {{2000, 2, 29, 12, 30, 15}, 3034672215.0, "2000-02-29 12:30:15"},
    {{2100, 3, 1, 0, 0, 0},     6190387200.0, "2100-03-01 00:00:00"},
    {{1, 1, 1, 0, 0, 0},        -60052752000.0, "0001-01-01 00:00:00"},
};

class DateInstants : public DateTest, public testing::WithParamInterface<Instant> {};

TEST_P(DateInstants, TotalSecondsCountFrom1904BothWays) {
  const Instant &row = GetParam();
  EXPECT_EQ(host::totalSeconds(row.fields), row.seconds);
  EXPECT_EQ(host::fieldsFromTotalSeconds(row.seconds + 0.75), row.fields);  // fractions are dropped
  host::Value date = host::dateValue({});
  host::setMember(date, "TotalSeconds", host::Value::real(row.seconds));
  EXPECT_EQ(host::dateFields(date.objectHandle()), std::optional<host::DateFields>(row.fields));
  EXPECT_EQ(host::dateText(row.fields), row.text);
  EXPECT_EQ(host::utf8Text(host::getMember(date, "SQLDateTime")), row.text);
}

INSTANTIATE_TEST_SUITE_P(Host, DateInstants, testing::ValuesIn(kInstants));

TEST_F(DateTest, NewDateHoldsTheCurrentLocalTime) {
  auto localSeconds = [] {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return host::totalSeconds({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec});
  };
  double before = localSeconds();
  host::Value date = host::Value::object(entry<HostObject *(*)(const char *)>("PluginNewInstance")("Date"), host::Ownership::Adopt);
  double after = localSeconds();
  double made = host::getMember(date, "TotalSeconds").asDouble();
  EXPECT_LE(before, made);
  EXPECT_LE(made, after);
}

TEST_F(DateTest, ADateHasAZoneOfItsOwnAndMovingItKeepsTheMoment) {
  const char *oldZone = std::getenv("TZ");
  std::string saved = oldZone ? oldZone : "";
  setenv("TZ", "EST-5", 1);  // five hours east of GMT
  tzset();
  host::Value date = host::dateValue({2001, 1, 1, 3, 0, 0});
  EXPECT_EQ(host::getMember(date, "GMTOffset").asDouble(), 5.0);
  host::setMember(date, "GMTOffset", host::Value::real(-2.5));
  EXPECT_EQ(host::dateFields(date.objectHandle()), std::optional<host::DateFields>({2000, 12, 31, 19, 30, 0}));
  EXPECT_EQ(host::getMember(date, "GMTOffset").asDouble(), -2.5);
  host::setMember(date, "GMTOffset", host::Value::real(99.0));
  EXPECT_EQ(host::getMember(date, "GMTOffset").asDouble(), -2.5);
  if (oldZone) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// A new Date takes the zone in force when it is made, also when the zone changes several
// times within one second (the local time is worked out once per second and zone).
TEST_F(DateTest, ANewDateIsInTheZoneSetJustBeforeIt) {
  const char *oldZone = std::getenv("TZ");
  std::string saved = oldZone ? oldZone : "";
  const struct {
    const char *zone;
    double offset;
  } cases[] = {{"EST-5", 5.0}, {"UTC0", 0.0}, {"EST-5", 5.0}, {"XYZ+3", -3.0}};
  for (const auto &c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    host::Value date = host::dateValue({2001, 1, 1, 3, 0, 0});
    EXPECT_EQ(host::getMember(date, "GMTOffset").asDouble(), c.offset) << c.zone;
  }
  if (oldZone) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// A moment beyond what a Date holds (about a billion years) has no calendar fields to give:
// assigning it raises OutOfBoundsException and changes nothing, where converting it to a
// whole number of seconds would be undefined.
TEST_F(DateTest, TotalSecondsBeyondTheCalendarAreRefused) {
  host::Value date = host::dateValue({2001, 1, 1, 0, 0, 0});
  for (double seconds : {1e20, -1e20, 9.3e18, 36028797018963968.0, HUGE_VAL, double{NAN}}) {
    host::setMember(date, "TotalSeconds", host::Value::real(seconds));
    std::optional<host::RaisedException> raised = host::takeRaisedException();
    ASSERT_TRUE(raised) << seconds;
    EXPECT_EQ(raised->className, "OutOfBoundsException");
    EXPECT_EQ(host::dateFields(date.objectHandle()), std::optional<host::DateFields>({2001, 1, 1, 0, 0, 0}));
  }
  host::setMember(date, "TotalSeconds", host::Value::real(3.6e16));
  EXPECT_FALSE(host::takeRaisedException());
  EXPECT_EQ(host::fieldsFromTotalSeconds(1e300), host::fieldsFromTotalSeconds(36028797018963968.0));
  EXPECT_EQ(host::fieldsFromTotalSeconds(NAN), host::fieldsFromTotalSeconds(0));
}

TEST_F(DateTest, FieldsOfOtherObjectsAreNothing) {
  host::Value block = host::memoryBlockValue("2001-01-01");
  EXPECT_FALSE(host::dateFields(nullptr));
  EXPECT_FALSE(host::dateFields(block.objectHandle()));
  EXPECT_FALSE(host::isDate(block.objectHandle()));
}

}  // namespace
