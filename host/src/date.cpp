// Dates: the host class "Date" with its calendar fields (standard access) and TotalSeconds.
// Calendar arithmetic counts days with the proleptic Gregorian calendar from 1 January 1904,
// the host language's epoch for TotalSeconds.

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <new>

#include "host/Class.h"
#include "host/Date.h"
#include "host/Exception.h"
#include "host/Host.h"
#include "host/String.h"

namespace host {
namespace {

struct DateData {
  std::int32_t year, month, day, hour, minute, second;
  double gmtOffset;  // hours east of GMT of the zone the fields are in
};

constexpr std::int64_t kSecondsPerDay = 86400;

// A Date holds about a billion years either side of the epoch (2^55 seconds), well within
// its 32-bit year.
constexpr double kSecondsLimit = 36028797018963968.0;

// Days from 1 January 1970 to the civil date (any month, carried into the year; any day).
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  std::int64_t m0 = month - 1;
  std::int64_t carry = m0 >= 0 ? m0 / 12 : (m0 - 11) / 12;  // whole years, rounded down
  year += carry;
  month = m0 - 12 * carry + 1;
  year -= month <= 2;
  std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  std::int64_t yoe = year - era * 400;
  std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + (day - 1);
}

void civilFromDays(std::int64_t days, DateFields &out) {
  days += 719468;
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  std::int64_t doe = days - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t month = mp + (mp < 10 ? 3 : -9);
  out.year = static_cast<std::int32_t>(yoe + era * 400 + (month <= 2));
  out.month = static_cast<std::int32_t>(month);
  out.day = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);
}

const std::int64_t kEpochDays = daysFromCivil(1904, 1, 1);

DateFields fieldsOf(const DateData &d) { return {d.year, d.month, d.day, d.hour, d.minute, d.second}; }

bool leapYear(std::int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Whether the fields name a moment as they stand, so carrying over would change none of them.
// Years are held to well inside what a Date holds, where no clamping can apply.
bool settled(const DateFields &f) {
  static const std::int32_t kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (f.year < -100000000 || f.year > 100000000 || f.month < 1 || f.month > 12) return false;
  const std::int32_t days = kMonthDays[f.month - 1] + (f.month == 2 && leapYear(f.year) ? 1 : 0);
  return f.day >= 1 && f.day <= days && f.hour >= 0 && f.hour < 24 && f.minute >= 0 && f.minute < 60 &&
         f.second >= 0 && f.second < 60;
}

// Sets the six fields, carried over as the host carries them (2001-02-31 is 2001-03-03); the
// zone stays. Fields that are settled already are taken as they are, the common case.
void store(DateData &d, const DateFields &given) {
  const DateFields f = settled(given) ? given : fieldsFromTotalSeconds(totalSeconds(given));
  d.year = f.year;
  d.month = f.month;
  d.day = f.day;
  d.hour = f.hour;
  d.minute = f.minute;
  d.second = f.second;
}

// The "now" a test gave this host (setDateNow), if any.
struct DateNow {
  std::optional<DateFields> fields;
};

// The local time at `now`, worked out by the C library once per second and zone: a run of
// new Dates (a conversion of many items) asks it once. The zone is told by what tzset last
// read from TZ (the zone's names and offset from GMT, which the C library keeps), so a
// program that sets another zone and calls tzset has it at its next Date.
struct LocalNow {
  std::time_t at = -1;
  const char *names[2] = {nullptr, nullptr};
  long offset = 0;
  int daylightRule = 0;
  std::tm local{};

  bool sameZone() const {
    return names[0] == tzname[0] && names[1] == tzname[1] && offset == timezone && daylightRule == daylight;
  }
};

std::tm localTime(std::time_t now) {
  thread_local LocalNow last;
  if (now == last.at && last.sameZone()) return last.local;
  localtime_r(&now, &last.local);   // reads the zone first, the first time
  last.at = now;
  last.names[0] = tzname[0];
  last.names[1] = tzname[1];
  last.offset = timezone;
  last.daylightRule = daylight;
  return last.local;
}

// A new Date holds the current local time (or the test's "now"), in the process's local time
// zone.
void initDate(HostObject *date) {
  std::time_t now = std::time(nullptr);
  const std::tm local = localTime(now);
  DateData &d = *instanceData<DateData>(date);
  Host *host = Host::current();
  if (host != nullptr && host->state<DateNow>().fields) {
    store(d, *host->state<DateNow>().fields);
  } else {
    store(d, {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec});
  }
  d.gmtOffset = static_cast<double>(local.tm_gmtoff) / 3600.0;
}

// The six calendar fields, each at its offset in DateData (the property's parameter). An
// assignment carries over into the other fields at once, as the host's Date does: a
// program's d.Day = d.Day + 1 on the last day of a month gives the first of the next.
std::int32_t fieldGetter(HostObject *self, std::uint32_t offset) {
  std::int32_t value;
  std::memcpy(&value, reinterpret_cast<const char *>(instanceData<DateData>(self)) + offset, sizeof value);
  return value;
}

void fieldSetter(HostObject *self, std::uint32_t offset, std::int32_t value) {
  DateData &d = *instanceData<DateData>(self);
  DateData assigned = d;
  std::memcpy(reinterpret_cast<char *>(&assigned) + offset, &value, sizeof value);
  store(d, fieldsOf(assigned));
}

double gmtOffsetGetter(HostObject *self, std::uint32_t /*parameter*/) { return instanceData<DateData>(self)->gmtOffset; }

// Moving a Date to another zone keeps the moment: the fields shift by the difference.
void gmtOffsetSetter(HostObject *self, std::uint32_t /*parameter*/, double hours) {
  DateData &d = *instanceData<DateData>(self);
  if (!std::isfinite(hours) || std::fabs(hours) > 24.0) return;
  double shift = std::round((hours - d.gmtOffset) * 3600.0);
  store(d, fieldsFromTotalSeconds(totalSeconds(fieldsOf(d)) + shift));
  d.gmtOffset = hours;
}

double totalSecondsGetter(HostObject *self, std::uint32_t /*parameter*/) {
  return totalSeconds(fieldsOf(*instanceData<DateData>(self)));
}

// A moment beyond what a Date holds raises OutOfBoundsException and leaves the Date as it was.
void totalSecondsSetter(HostObject *self, std::uint32_t /*parameter*/, double seconds) {
  if (!(std::fabs(seconds) < kSecondsLimit)) {  // NaN too
    return raiseException("OutOfBoundsException", "TotalSeconds " + std::to_string(seconds) + " is beyond what a Date holds");
  }
  store(*instanceData<DateData>(self), fieldsFromTotalSeconds(seconds));
}

HostString *sqlDateTimeGetter(HostObject *self, std::uint32_t /*parameter*/) {
  return newString(dateText(fieldsOf(*instanceData<DateData>(self))), kEncodingUTF8);
}

ClassSpec dateClass() {
  ClassSpec spec;
  spec.name = "Date";
  spec.dataSize = sizeof(DateData);
  spec.constructor = initDate;
  spec.properties = {
      {"Year",         "Int32",  fieldGetter,        fieldSetter,        offsetof(DateData, year)},
      {"Month",        "Int32",  fieldGetter,        fieldSetter,        offsetof(DateData, month)},
      {"Day",          "Int32",  fieldGetter,        fieldSetter,        offsetof(DateData, day)},
      {"Hour",         "Int32",  fieldGetter,        fieldSetter,        offsetof(DateData, hour)},
      {"Minute",       "Int32",  fieldGetter,        fieldSetter,        offsetof(DateData, minute)},
      {"Second",       "Int32",  fieldGetter,        fieldSetter,        offsetof(DateData, second)},
      {"TotalSeconds", "Double", totalSecondsGetter, totalSecondsSetter},
      {"GMTOffset",    "Double", gmtOffsetGetter,    gmtOffsetSetter},
      {"SQLDateTime",  "String", sqlDateTimeGetter,  static_cast<void *>(nullptr)},
  };
  return spec;
}
HOST_CLASS(dateClass);

const Class &theDateClass() {
  static Host::ClassCache cache;
  Host *host = Host::current();
  const Class *found = host ? host->findClass("Date", cache) : nullptr;
  return found ? *found : *findHostClass("Date");
}

}  // namespace

bool DateFields::operator==(const DateFields &o) const {
  return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
         second == o.second;
}

bool isDate(const HostObject *object) { return object != nullptr && isInstanceOf(object, theDateClass()); }

ObjectRef newDate(const DateFields &fields) {
  ObjectRef date(newObject(theDateClass()), Ownership::Adopt);  // in the local zone
  if (!date) throw std::bad_alloc();
  store(*instanceData<DateData>(date.get()), fields);
  return date;
}

Value dateValue(const DateFields &fields) { return Value::object(newDate(fields).release(), Ownership::Adopt); }

void setDateNow(std::optional<DateFields> fields) { Host::get().state<DateNow>().fields = fields; }

std::optional<DateFields> dateFields(const HostObject *object) {
  if (!isDate(object)) return std::nullopt;
  return fieldsOf(*instanceData<DateData>(const_cast<HostObject *>(object)));
}

double totalSeconds(const DateFields &f) {
  std::int64_t days = daysFromCivil(f.year, f.month, f.day) - kEpochDays;
  return static_cast<double>(days * kSecondsPerDay + std::int64_t{f.hour} * 3600 + std::int64_t{f.minute} * 60 +
                             f.second);
}

DateFields fieldsFromTotalSeconds(double seconds) {
  double whole = std::isfinite(seconds) ? std::floor(std::fmin(std::fmax(seconds, -kSecondsLimit), kSecondsLimit)) : 0.0;
  std::int64_t total = static_cast<std::int64_t>(whole);
  std::int64_t days = total >= 0 ? total / kSecondsPerDay : (total - kSecondsPerDay + 1) / kSecondsPerDay;
  std::int64_t rest = total - days * kSecondsPerDay;
  DateFields fields;
  civilFromDays(days + kEpochDays, fields);
  fields.hour = static_cast<std::int32_t>(rest / 3600);
  fields.minute = static_cast<std::int32_t>(rest / 60 % 60);
  fields.second = static_cast<std::int32_t>(rest % 60);
  return fields;
}

std::string dateText(const DateFields &f) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(f.year),
                static_cast<int>(f.month), static_cast<int>(f.day), static_cast<int>(f.hour),
                static_cast<int>(f.minute), static_cast<int>(f.second));
  return buffer;
}

}  // namespace host
