/*
 * Moves dates by turning them into seconds since the start of 1970, adding, and turning the sum
 * back, with std::chrono handling month lengths and leap years. fromParts holds the range checks,
 * valid() reuses them, and the conversions count on a date that would pass.
 */
#include "world/date_time.h"

#include <cassert>
#include <chrono>
#include <cstdio>

namespace amble {
namespace {

namespace chrono = std::chrono;

// May return a day that does not exist, such as 30 February; the caller has to ask ok().
chrono::year_month_day calendarDate(int y, int m, int d) {
  return chrono::year{y} / chrono::month{unsigned(m)} / chrono::day{unsigned(d)};
}

int64_t toSeconds(const DateTime& d) {
  chrono::sys_days days{calendarDate(d.year, d.month, d.day)};
  return int64_t(days.time_since_epoch().count()) * 86400 + d.hour * 3600 + d.minute * 60 + d.second;
}

DateTime fromSeconds(int64_t s) {
  // Rounds down for times before 1970 too, so the rest is never negative: -1 gives day -1 and rest
  // 86399, which is 23:59:59 on 31 December 1969.
  int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  int64_t rest = s - days * 86400;
  chrono::year_month_day ymd{chrono::sys_days{chrono::days{days}}};
  DateTime d;
  d.year = int(ymd.year());
  d.month = int(unsigned(ymd.month()));
  d.day = int(unsigned(ymd.day()));
  d.hour = int(rest / 3600);
  d.minute = int(rest % 3600 / 60);
  d.second = int(rest % 60);
  return d;
}

}  // namespace

engine::Result<DateTime> DateTime::fromParts(int y, int mo, int d, int h, int mi, int s) {
  auto bad = [&](const char* what, int v) {
    return engine::fail(std::string("not a valid date and time: ") + what + " " + std::to_string(v));
  };
  if (y < 1 || y > 9999) return bad("year", y);
  if (mo < 1 || mo > 12) return bad("month", mo);
  // Year and month are checked first because the length of the month depends on them: 29 February
  // passes in 2008 but not in 2007.
  if (d < 1 || !calendarDate(y, mo, d).ok()) return bad("day", d);
  if (h < 0 || h > 23) return bad("hour", h);
  if (mi < 0 || mi > 59) return bad("minute", mi);
  if (s < 0 || s > 59) return bad("second", s);
  return DateTime{y, mo, d, h, mi, s};
}

bool DateTime::valid() const { return fromParts(year, month, day, hour, minute, second).ok(); }

DateTime& DateTime::addSeconds(int64_t seconds) {
  // Both checks are asserts, so a build with NDEBUG leaves them out.
  assert(valid() && "DateTime::addSeconds on an invalid date: build dates with fromParts");
  DateTime moved = fromSeconds(toSeconds(*this) + seconds);
  assert(moved.year >= 1 && moved.year <= 9999 && "DateTime moved outside years 1 to 9999");
  *this = moved;
  return *this;
}

int DateTime::dayOfWeek() const {
  chrono::sys_days days{calendarDate(year, month, day)};
  // This encoding starts with Sunday as 0, the same order as the day names of a culture.
  return int(chrono::weekday{days}.c_encoding());
}

std::string DateTime::iso() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return buf;
}

void DateTime::describe(engine::Describe<DateTime>& d) {
  d.field("year", &DateTime::year)
      .field("month", &DateTime::month)
      .field("day", &DateTime::day)
      .field("hour", &DateTime::hour)
      .field("minute", &DateTime::minute)
      .field("second", &DateTime::second);
}

}  // namespace amble
