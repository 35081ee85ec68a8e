// Dates: the six calendar fields through the property entries, TotalSeconds and its epoch,
// the text form, and a new Date holding the current local time.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "host/Call.h"
#include "host/Date.h"
#include "host/Entries.h"
#include "host/MemoryBlock.h"
#include "host/String.h"
#include "host_entry.h"
#include "support/PluginFixture.h"

namespace {

using host_test::entry;

using GetInt = bool (*)(HostObject *, const char *, std::int32_t *);
using SetInt = bool (*)(HostObject *, const char *, std::int32_t);

class DateTest : public kc_test::HostTest {};

TEST_F(DateTest, FieldsAreAssignedAndReadAsTheyAreGiven) {
  host::Value date = host::Value::object(entry<HostObject *(*)(const char *)>("PluginNewInstance")("Date"), host::Ownership::Adopt);
  ASSERT_FALSE(date.isNil());
  struct Field {
    const char *name;
    std::int32_t value;
  };
  const Field fields[] = {{"Year", 2001}, {"Month", 13}, {"Day", 0}, {"Hour", 23}, {"Minute", 59}, {"Second", 60}};
  for (const Field &field : fields) EXPECT_TRUE(entry<SetInt>("REALSetPropValueInt")(date.objectHandle(), field.name, field.value));
  for (const Field &field : fields) {
    std::int32_t read = -1;
    EXPECT_TRUE(entry<GetInt>("REALGetPropValueInt")(date.objectHandle(), field.name, &read)) << field.name;
    EXPECT_EQ(read, field.value) << field.name;
  }
  // Out-of-range fields carry over in TotalSeconds: 2001-13-00 23:59:60 is 2002-01-01 00:00:00.
  EXPECT_EQ(host::getMember(date, "TotalSeconds").asDouble(), host::totalSeconds({2002, 1, 1, 0, 0, 0}));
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

TEST_F(DateTest, FieldsOfOtherObjectsAreNothing) {
  host::Value block = host::memoryBlockValue("2001-01-01");
  EXPECT_FALSE(host::dateFields(nullptr));
  EXPECT_FALSE(host::dateFields(block.objectHandle()));
  EXPECT_FALSE(host::isDate(block.objectHandle()));
}

}  // namespace
