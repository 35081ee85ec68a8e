// Dates: host objects of the class "Date" holding calendar fields as the host program sees
// them, in a time zone of the Date's own. A new Date, whether made by "PluginNewInstance" or
// by newDate(), is in the process's local time zone (TZ); PluginNewInstance's holds the
// current local time.
//
// Properties: Year, Month, Day, Hour, Minute, Second (Int32, assignable; as on the host, each
// assignment carries over into the other fields at once, so a field out of its usual range,
// or a day the month lacks, moves the date: Day 31 in February of 2001 gives 3 March) and
// TotalSeconds (Double, assignable): seconds since 1 January 1904 00:00:00 of these fields,
// read with the proleptic Gregorian calendar; assigning it sets every field. newDate()
// carries its fields over the same way. GMTOffset
// (Double, assignable): the Date's zone in hours east of GMT; assigning another zone (up to 24
// hours either way; others are ignored) keeps the moment and shifts the fields by the
// difference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/Object.h"
#include "host/Value.h"

namespace host {

struct DateFields {
  std::int32_t year = 1904;
  std::int32_t month = 1;
  std::int32_t day = 1;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
  bool operator==(const DateFields &other) const;
};

bool isDate(const HostObject *object);

// A new Date with the fields (one reference for the caller); throws std::bad_alloc when it
// cannot be made.
ObjectRef newDate(const DateFields &fields);
Value dateValue(const DateFields &fields);

// Test control: the fields a new Date of "PluginNewInstance" holds on the current host, in
// place of the current local time (a test that needs "today" to be the 31st); nullopt gives
// the clock back. Ends with the host.
void setDateNow(std::optional<DateFields> fields);

// The fields of a Date; nullopt for nil or an object that is no Date.
std::optional<DateFields> dateFields(const HostObject *object);

// Seconds since 1 January 1904 of the fields, and the fields of such a count (fractions
// dropped toward the earlier second; a count beyond about a billion years either way is
// taken as that limit, a NaN or infinity as 0).
double totalSeconds(const DateFields &fields);
DateFields fieldsFromTotalSeconds(double seconds);

// "YYYY-MM-DD HH:MM:SS", as the host language prints a Date.
std::string dateText(const DateFields &fields);

}  // namespace host
