#pragma once
// The in-game calendar: a date and time of day with one-second resolution,
// proleptic Gregorian, years 1 to 9999. Moving it by hours or minutes carries
// into days, months and years.
#include <cstdint>
#include <string>

#include "platform/core/reflect.h"
#include "platform/core/result.h"

namespace amble {

struct DateTime {
  int year = 1;
  int month = 1;   // 1..12
  int day = 1;     // 1..days of the month
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59

  // The six numbers as a date, or an error naming the first one that is out of range.
  static engine::Result<DateTime> fromParts(int year, int month, int day, int hour, int minute, int second);
  bool valid() const;

  // Valid dates only; the result stays within years 1 to 9999 or the call is a mistake.
  DateTime& addSeconds(int64_t seconds);
  DateTime& addMinutes(int minutes) { return addSeconds(int64_t(minutes) * 60); }
  DateTime& addHours(int hours) { return addSeconds(int64_t(hours) * 3600); }

  // 0 Sunday, 1 Monday ... 6 Saturday.
  int dayOfWeek() const;
  // "2007-06-01 10:00:00", for logs and messages.
  std::string iso() const;

  friend bool operator==(const DateTime&, const DateTime&) = default;

  static void describe(engine::Describe<DateTime>& d);
};

}  // namespace amble
