#pragma once
// How the clock writes dates and times for the player: the short time of day
// ("10:00", "10:00 AM"), the general date and time ("6/1/2007 10:00:00 AM"),
// and day names. The game uses the device's culture, read from LC_ALL,
// LC_TIME or LANG ("de_DE.UTF-8" is "de-DE"; a language without its country
// takes the first culture of that language; "C", "POSIX" and anything unknown
// are "invariant"). Tests pin one with Culture::setCurrent.
//
// The forms are our own small table rather than the C library's locales, so
// they are the same on every machine whatever locales it has installed.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "world/date_time.h"

namespace amble {

struct Culture {
  enum class DateOrder { monthDayYear, dayMonthYear, yearMonthDay };

  std::string name;          // "en-US"
  bool twelveHour = false;   // "h:mm AM" instead of "HH:mm"
  DateOrder dateOrder = DateOrder::monthDayYear;
  char dateSeparator = '/';
  bool padDate = true;       // "06/01/2007" rather than "6/1/2007"
  std::array<std::string, 7> dayNames;  // Sunday first
  std::string am = "AM", pm = "PM";

  std::string shortTime(const DateTime& t) const;
  std::string generalDateTime(const DateTime& t) const;  // short date, then the time with seconds
  const std::string& dayName(const DateTime& t) const { return dayNames[size_t(t.dayOfWeek())]; }
  // Reads a text written by shortTime back: hour 0..23 and minute; empty when it does not read.
  std::optional<std::pair<int, int>> parseShortTime(std::string_view text) const;

  // "invariant", "en-US", "en-GB", "de-DE", "fr-FR"; null when unknown.
  static const Culture* find(std::string_view name);
  static const Culture& invariant();
  // From a POSIX locale name ("en_US.UTF-8", "de", "C").
  static const Culture& fromLocaleName(std::string_view locale);
  static const Culture& device();
  // The pinned culture, else the device's.
  static const Culture& current();
  // Pins a culture by name; "" returns to the device's. Unknown names are an error.
  static engine::Status setCurrent(std::string_view name);
};

// A short time text read back as a date-time on `today`. A text that does not
// read takes the time of day from `date` itself.
DateTime readTimeOfDay(const Culture& culture, std::string_view text, const DateTime& date, const DateTime& today);

// The device's local wall-clock date and time. Tests replace the source with
// setDeviceClock (an empty function restores the real clock).
DateTime deviceNow();
void setDeviceClock(std::function<DateTime()> clock);

}  // namespace amble
