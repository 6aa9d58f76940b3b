/*
 * Writes and reads dates and times by a small table of cultures, built on first use and unchanged
 * after that. The current culture is the pinned one if there is one, else it is worked out from
 * the environment on each call. One helper writes the time for both the short and the general
 * form, and parseShortTime reads the short form back under the same culture's rules. The pinned
 * culture and the replacement clock are shared by the whole process.
 */
#include "world/culture.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace amble {
namespace {

const std::array<std::string, 7> kEnglishDays = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};

// The order of the entries counts: the first is what invariant() returns, and a bare language
// takes its first match, so "en" gives "en-US". Pointers and references into the table stay good
// because it does not change once built.
const std::vector<Culture>& cultures() {
  using O = Culture::DateOrder;
  static const std::vector<Culture> all = [] {
    std::vector<Culture> v;
    v.push_back({"invariant", false, O::monthDayYear, '/', true, kEnglishDays});
    v.push_back({"en-US", true, O::monthDayYear, '/', false, kEnglishDays});
    v.push_back({"en-GB", false, O::dayMonthYear, '/', true, kEnglishDays});
    v.push_back({"de-DE", false, O::dayMonthYear, '.', true,
                 {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"}});
    v.push_back({"fr-FR", false, O::dayMonthYear, '/', true,
                 {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"}});
    return v;
  }();
  return all;
}

// Null means that the device's culture applies.
const Culture* pinned = nullptr;
std::function<DateTime()> deviceClock;

std::string timeText(const Culture& c, const DateTime& t, bool withSeconds) {
  char buf[32];
  if (c.twelveHour) {
    // Hours 0 and 12 are both written as 12 and only the suffix tells them apart: 0 is 12 AM, 12
    // is 12 PM and 13 is 1 PM.
    int h = t.hour % 12 == 0 ? 12 : t.hour % 12;
    const std::string& suffix = t.hour < 12 ? c.am : c.pm;
    if (withSeconds) {
      std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h, t.minute, t.second, suffix.c_str());
    } else {
      std::snprintf(buf, sizeof buf, "%d:%02d %s", h, t.minute, suffix.c_str());
    }
  } else if (withSeconds) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  } else {
    std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
  }
  return buf;
}

// Digits at `pos` (one or two); -1 when there are none.
int readNumber(std::string_view s, size_t& pos) {
  // Reads at most two digits and leaves pos just after them: "123" gives 12, with pos at the 3.
  // When there is no digit, pos does not move.
  int value = 0, digits = 0;
  // The cast is needed because isdigit is undefined for a negative char, which a byte outside
  // ASCII can be.
  while (pos < s.size() && digits < 2 && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++digits;
  }
  return digits ? value : -1;
}

}  // namespace

std::string Culture::shortTime(const DateTime& t) const { return timeText(*this, t, false); }

std::string Culture::generalDateTime(const DateTime& t) const {
  char date[32];
  // Serves the two orders that end with the year; the year-first form is padded whatever padDate
  // says. The first of June 2007 is 6/1/2007 unpadded and 06/01/2007 padded, month first.
  const char* f = padDate ? "%02d%c%02d%c%04d" : "%d%c%d%c%04d";
  switch (dateOrder) {
    case DateOrder::monthDayYear:
      std::snprintf(date, sizeof date, f, t.month, dateSeparator, t.day, dateSeparator, t.year);
      break;
    case DateOrder::dayMonthYear:
      std::snprintf(date, sizeof date, f, t.day, dateSeparator, t.month, dateSeparator, t.year);
      break;
    case DateOrder::yearMonthDay:
      std::snprintf(date, sizeof date, "%04d%c%02d%c%02d", t.year, dateSeparator, t.month, dateSeparator, t.day);
      break;
  }
  return std::string(date) + " " + timeText(*this, t, true);
}

std::optional<std::pair<int, int>> Culture::parseShortTime(std::string_view s) const {
  size_t pos = 0;
  int h = readNumber(s, pos);
  if (h < 0 || pos >= s.size() || s[pos] != ':') return std::nullopt;
  ++pos;
  size_t minuteStart = pos;
  int m = readNumber(s, pos);
  // The hour may have one digit but the minute must have two: "9:05" reads, "9:5" does not.
  if (m < 0 || pos - minuteStart != 2 || m > 59) return std::nullopt;
  if (twelveHour) {
    if (pos >= s.size() || s[pos] != ' ') return std::nullopt;
    // Everything after the space must equal the suffix exactly, so "am" or a trailing blank is
    // refused.
    std::string_view suffix = s.substr(pos + 1);
    if (h < 1 || h > 12) return std::nullopt;
    if (suffix == am) {
      // The remainder turns 12 into 0 before the half-day is added: 12 AM is 0, 12 PM is 12 and 3
      // PM is 15.
      h = h % 12;
    } else if (suffix == pm) {
      h = h % 12 + 12;
    } else {
      return std::nullopt;
    }
  } else if (pos != s.size() || h > 23) {
    return std::nullopt;
  }
  return std::pair{h, m};
}

const Culture* Culture::find(std::string_view name) {
  for (const Culture& c : cultures()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

const Culture& Culture::invariant() { return cultures().front(); }

const Culture& Culture::fromLocaleName(std::string_view locale) {
  // Drops the encoding and modifier: "de_DE.UTF-8" becomes "de_DE". With neither present, the
  // whole name is kept.
  std::string_view base = locale.substr(0, locale.find_first_of(".@"));
  if (base.empty() || base == "C" || base == "POSIX") return invariant();
  std::string dashed(base);
  for (char& ch : dashed) {
    if (ch == '_') ch = '-';
  }
  if (const Culture* c = find(dashed)) return *c;
  std::string_view language = std::string_view(dashed).substr(0, dashed.find('-'));
  for (const Culture& c : cultures()) {
    // The length test keeps the index below in range, and the dash makes sure a whole language
    // matched and not just its first letters. "fr_CA" has no entry of its own and ends at "fr-FR".
    if (c.name.size() > language.size() && c.name.compare(0, language.size(), language) == 0 &&
        c.name[language.size()] == '-') {
      return c;
    }
  }
  return invariant();
}

const Culture& Culture::device() {
  // The first variable that is not empty decides, even if its culture is unknown: the later ones
  // are then not looked at.
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return fromLocaleName(v);
  }
  return invariant();
}

const Culture& Culture::current() { return pinned ? *pinned : device(); }

engine::Status Culture::setCurrent(std::string_view name) {
  if (name.empty()) {
    pinned = nullptr;
    return {};
  }
  const Culture* c = find(name);
  // A failed call leaves the pinned culture as it was.
  if (!c) return engine::fail("unknown culture \"" + std::string(name) + "\"");
  pinned = c;
  return {};
}

DateTime readTimeOfDay(const Culture& culture, std::string_view text, const DateTime& date, const DateTime& today) {
  auto read = culture.parseShortTime(text);
  // The day is today's in either case and the seconds are 0; only the hour and minute come from
  // the text or from date.
  return DateTime{today.year, today.month, today.day, read ? read->first : date.hour, read ? read->second : date.minute, 0};
}

DateTime deviceNow() {
  if (deviceClock) return deviceClock();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0. It may report second 60 for a leap
  // second, which DateTime does not allow, so that is held at 59.
  return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour,        local.tm_min,     local.tm_sec > 59 ? 59 : local.tm_sec};
}

void setDeviceClock(std::function<DateTime()> clock) { deviceClock = std::move(clock); }

}  // namespace amble
