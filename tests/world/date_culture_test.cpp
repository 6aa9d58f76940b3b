/*
 * Checks calendar arithmetic and the text forms of five cultures against tables of literal inputs
 * and results; no world or fixture is needed. The date cases build a DateTime, carry minutes and
 * hours through it and ask for its weekday. The culture cases turn times into text, read them back
 * and choose a culture from a device locale name. The current culture is shared static state, so
 * the test that pins one ends by releasing it with an empty name.
 */
#include <gtest/gtest.h>

#include <string>

#include "world/culture.h"
#include "world/date_time.h"

namespace amble {
namespace {

// A row's problem is a fragment that the error text must contain. 29 February passes in leap year
// 2008 but must report "day 29" in 2007, so the day limit depends on both month and year.
TEST(DateTimeTest, FromPartsChecksEveryNumber) {
  struct Case {
    int y, mo, d, h, mi, s;
    const char* problem;  // null: valid
  };
  const Case cases[] = {
      {2007, 6, 1, 10, 0, 0, nullptr},   {2008, 2, 29, 0, 0, 0, nullptr},   {9999, 12, 31, 23, 59, 59, nullptr},
      {2007, 2, 29, 0, 0, 0, "day 29"},  {2007, 6, 31, 0, 0, 0, "day 31"},  {2007, 6, 0, 0, 0, 0, "day 0"},
      {2007, 0, 1, 0, 0, 0, "month 0"},  {2007, 13, 1, 0, 0, 0, "month 13"}, {0, 6, 1, 0, 0, 0, "year 0"},
      {2007, 6, 1, 24, 0, 0, "hour 24"}, {2007, 6, 1, -1, 0, 0, "hour -1"}, {2007, 6, 1, 0, 60, 0, "minute 60"},
      {2007, 6, 1, 0, 0, 60, "second 60"},
  };
  for (const Case& c : cases) {
    auto r = DateTime::fromParts(c.y, c.mo, c.d, c.h, c.mi, c.s);
    SCOPED_TRACE(c.problem ? c.problem : "valid");
    // Ends the test on a mismatch, before error() or the value is read from a result that does not
    // hold it.
    ASSERT_EQ(r.ok(), c.problem == nullptr);
    if (c.problem) {
      EXPECT_NE(r.error().find(c.problem), std::string::npos) << r.error();
    } else {
      EXPECT_EQ(*r, (DateTime{c.y, c.mo, c.d, c.h, c.mi, c.s}));
    }
  }
}

// Seconds ride along unchanged: 23:45:30 on 30 June plus 30 minutes is 00:15:30 on 1 July. A
// negative amount borrows the same way, so 00:05 on 1 June less 10 minutes is 23:55 on 31 May.
TEST(DateTimeTest, AddingCarriesIntoDaysMonthsAndYears) {
  struct Case {
    DateTime from;
    int minutes;
    DateTime to;
  };
  const Case cases[] = {
      {{2007, 6, 1, 10, 59, 0}, 1, {2007, 6, 1, 11, 0, 0}},
      {{2007, 6, 1, 20, 10, 0}, 360, {2007, 6, 2, 2, 10, 0}},
      {{2007, 6, 30, 23, 45, 30}, 30, {2007, 7, 1, 0, 15, 30}},
      {{2007, 12, 31, 23, 59, 59}, 1, {2008, 1, 1, 0, 0, 59}},
      {{2008, 2, 28, 23, 0, 0}, 60, {2008, 2, 29, 0, 0, 0}},
      {{2007, 6, 1, 0, 5, 0}, -10, {2007, 5, 31, 23, 55, 0}},
  };
  for (const Case& c : cases) {
    DateTime d = c.from;
    d.addMinutes(c.minutes);
    EXPECT_EQ(d, c.to) << c.from.iso() << " + " << c.minutes << " min gave " << d.iso();
  }
  DateTime d{2007, 6, 1, 21, 0, 0};
  // The returned value is the moved date: 21 + 6 = 27 hours, which is 3:00 on the next day.
  EXPECT_EQ(d.addHours(6), (DateTime{2007, 6, 2, 3, 0, 0}));
}

// Days count from 0 for Sunday to 6 for Saturday. The row for year 1 covers the earliest date that
// fromParts accepts.
TEST(DateTimeTest, DayOfWeek) {
  EXPECT_EQ((DateTime{2007, 6, 1, 10, 0, 0}).dayOfWeek(), 5);  // Friday
  EXPECT_EQ((DateTime{2024, 3, 3, 0, 0, 0}).dayOfWeek(), 0);   // Sunday
  EXPECT_EQ((DateTime{1, 1, 1, 0, 0, 0}).dayOfWeek(), 1);      // Monday
}

// The en-US rows cover both ends of the twelve-hour clock: hour 0 is written as 12 AM and hour 12
// as 12 PM. The 3 and 4 June rows show the day before the month in en-GB and fr-FR.
TEST(CultureTest, FormsOfEachCulture) {
  struct Case {
    const char* culture;
    DateTime t;
    const char* shortTime;
    const char* general;
    const char* day;
  };
  const Case cases[] = {
      {"invariant", {2007, 6, 1, 10, 0, 0}, "10:00", "06/01/2007 10:00:00", "Friday"},
      {"en-US", {2007, 6, 1, 10, 0, 0}, "10:00 AM", "6/1/2007 10:00:00 AM", "Friday"},
      {"en-US", {2007, 6, 1, 0, 7, 5}, "12:07 AM", "6/1/2007 12:07:05 AM", "Friday"},
      {"en-US", {2007, 6, 2, 12, 30, 0}, "12:30 PM", "6/2/2007 12:30:00 PM", "Saturday"},
      {"en-GB", {2007, 6, 3, 21, 5, 0}, "21:05", "03/06/2007 21:05:00", "Sunday"},
      {"de-DE", {2007, 6, 1, 9, 5, 0}, "09:05", "01.06.2007 09:05:00", "Freitag"},
      {"fr-FR", {2007, 6, 4, 18, 0, 0}, "18:00", "04/06/2007 18:00:00", "lundi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.culture);
    const Culture* culture = Culture::find(c.culture);
    ASSERT_NE(culture, nullptr);
    EXPECT_EQ(culture->shortTime(c.t), c.shortTime);
    EXPECT_EQ(culture->generalDateTime(c.t), c.general);
    EXPECT_EQ(culture->dayName(c.t), c.day);
  }
}

TEST(CultureTest, EveryShortTimeReadsBack) {
  for (const char* name : {"invariant", "en-US", "en-GB", "de-DE", "fr-FR"}) {
    const Culture& c = *Culture::find(name);
    // Walks the 1440 minutes of a day; m = 785 is hour 13, minute 5, and must come back as 13 and
    // 5 even from a culture that writes AM and PM.
    for (int m = 0; m < 24 * 60; ++m) {
      DateTime t{2007, 6, 1, m / 60, m % 60, 0};
      auto read = c.parseShortTime(c.shortTime(t));
      ASSERT_TRUE(read) << name << " " << c.shortTime(t);
      EXPECT_EQ(read->first, t.hour);
      EXPECT_EQ(read->second, t.minute);
    }
  }
}

// en-US wants an hour from 1 to 12, two minute digits, a space and AM or PM. de-DE wants a colon
// and an hour below 24, and refuses a trailing AM.
TEST(CultureTest, TextsThatDoNotReadAsATime) {
  const Culture& us = *Culture::find("en-US");
  const Culture& de = *Culture::find("de-DE");
  for (const char* text : {"", "10", "10:", "10:5", "10:00", "13:00 PM", "0:00 AM", "10:00 XM", "10:00AM", "abc"}) {
    EXPECT_FALSE(us.parseShortTime(text)) << text;
  }
  for (const char* text : {"", "24:00", "10:60", "10:00 AM", "10:000", "-1:00", "10.00"}) {
    EXPECT_FALSE(de.parseShortTime(text)) << text;
  }
}

// The day comes from today in both cases. Text that cannot be read leaves the hour and minute of
// date, with its seconds dropped: 21:05:30 becomes 21:05:00.
TEST(CultureTest, TimeOfDayFallsBackToTheDate) {
  const Culture& us = *Culture::find("en-US");
  DateTime date{2007, 6, 1, 21, 5, 30};
  DateTime today{2024, 3, 5, 8, 0, 0};
  EXPECT_EQ(readTimeOfDay(us, "7:45 PM", date, today), (DateTime{2024, 3, 5, 19, 45, 0}));
  EXPECT_EQ(readTimeOfDay(us, "not a time", date, today), (DateTime{2024, 3, 5, 21, 5, 0}));
}

// Encoding and modifier suffixes do not matter. A region without its own culture falls back on its
// language, as de_AT does to de-DE, and an unknown language gives invariant.
TEST(CultureTest, DeviceLocaleNames) {
  struct Case {
    const char* locale;
    const char* culture;
  };
  const Case cases[] = {{"en_US.UTF-8", "en-US"}, {"en_GB.UTF-8", "en-GB"}, {"de_DE.UTF-8@euro", "de-DE"},
                        {"de_AT.UTF-8", "de-DE"}, {"fr", "fr-FR"},          {"en", "en-US"},
                        {"C", "invariant"},       {"C.UTF-8", "invariant"}, {"POSIX", "invariant"},
                        {"", "invariant"},        {"xx_YY", "invariant"}};
  for (const Case& c : cases) EXPECT_EQ(Culture::fromLocaleName(c.locale).name, c.culture) << c.locale;
}

TEST(CultureTest, PinningACulture) {
  EXPECT_FALSE(Culture::setCurrent("xx-XX").ok());
  ASSERT_TRUE(Culture::setCurrent("de-DE").ok());
  EXPECT_EQ(Culture::current().name, "de-DE");
  ASSERT_TRUE(Culture::setCurrent("").ok());
  // Compares addresses, since an unpinned current culture must be the device's own object and not
  // an equal one.
  EXPECT_EQ(&Culture::current(), &Culture::device());
}

}  // namespace
}  // namespace amble
