// The zone chosen for a "TZ" value, and its evaluator: conversions checked by hand, and
// agreement with the GNU C library over many values and instants: with the library
// itself where it is the host's, elsewhere (Windows) with a digest of what it gave for
// the same values and instants.

#include "rules/time_zone_rules.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "rules/xxh64.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

// "YYYY-MM-DD hh:mm:ss" in UTC to seconds since 1970.
std::int64_t utc(std::string_view text) {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  const std::string copy(text);
  if (std::sscanf(copy.c_str(), "%d-%u-%u %d:%d:%d", &year, &month, &day, &hour, &minute,
                  &second) != 6) {
    ADD_FAILURE() << "not a UTC time: " << text;
  }
  const std::chrono::sys_days date{std::chrono::year{year} / std::chrono::month{month} /
                                   std::chrono::day{day}};
  return date.time_since_epoch().count() * 86'400 + hour * 3600 + minute * 60 + second;
}

std::string shown(const CalendarTime& time) {
  static constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                           "Thu", "Fri", "Sat"};
  const bool weekday_known = time.weekday >= 0 && time.weekday <= 6;
  char text[80];
  std::snprintf(text, sizeof text, "%s %04d-%02d-%02d %02d:%02d:%02d",
                weekday_known ? kWeekdays[static_cast<std::size_t>(time.weekday)] : "???",
                time.year_since_1900 + 1900, time.month + 1, time.day_of_month, time.hour,
                time.minute, time.second);
  return text;
}

TEST(TimeZoneRulesTest, EffectiveTimeZone) {
  struct Case {
    std::optional<std::string> tz;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "EST5EDT,M4.1.0/2,M10.5.0/2"},
      {"", "EST5EDT,M4.1.0/2,M10.5.0/2"},
      // A daylight zone without rules takes the default rules, not the host database's.
      {"EST5EDT", "EST5EDT,M4.1.0/2,M10.5.0/2"},
      {"CST6CDT", "CST6CDT,M4.1.0/2,M10.5.0/2"},
      {"EST+5EDT4", "EST+5EDT4,M4.1.0/2,M10.5.0/2"},
      {"EST5:30EDT", "EST5:30EDT,M4.1.0/2,M10.5.0/2"},
      {"<-03>3<-02>", "<-03>3<-02>,M4.1.0/2,M10.5.0/2"},
      // glibc takes one trailing comma for no rules too, and a sign without digits for
      // an offset; the default rules replace the comma, which would otherwise make two.
      {"EST5EDT,", "EST5EDT,M4.1.0/2,M10.5.0/2"},
      {"EST5EDT4,", "EST5EDT4,M4.1.0/2,M10.5.0/2"},
      {"EST5EDT+", "EST5EDT+,M4.1.0/2,M10.5.0/2"},
      {"EST5EDT 4", "EST5EDT 4,M4.1.0/2,M10.5.0/2"},
      // Everything else goes to the C library as it is.
      {"UTC0", "UTC0"},
      {"EST5", "EST5"},
      {"EST5,", "EST5,"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"EST5EDT,M3.2.0,M11.1.0", "EST5EDT,M3.2.0,M11.1.0"},
      {"EST5EDT,,", "EST5EDT,,"},
      {"EST5EDT ,", "EST5EDT ,"},
      {"EST5EDT4:", "EST5EDT4:"},
      {":America/New_York", ":America/New_York"},
      {":EST5EDT", ":EST5EDT"},
      {"Europe/Berlin", "Europe/Berlin"},
      {"not a zone", "not a zone"},
      {"ES5EDT", "ES5EDT"},
      // Names as glibc reads them: between '<' and '>' only letters, digits and signs.
      {"<a b>3<c d>", "<a b>3<c d>"},
      {"<+03>3<a b>", "<+03>3<a b>"},
      {"EST5<EDT", "EST5<EDT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz.value_or("(unset)"));
    EXPECT_EQ(effective_time_zone(c.tz), c.expected);
  }
}

struct Conversion {
  std::string_view tz;
  std::string_view utc;
  std::string_view local;
};

// Worked out from the rules by hand; 2026 has 8 March and 1 November on Sundays, and
// 29 March, 5 April, 4 and 25 October as the Sundays the rules below pick.
constexpr Conversion kConversions[] = {
    // US rules of 2007: from the second Sunday in March to the first in November.
    {"EST5EDT,M3.2.0,M11.1.0", "2026-03-08 06:59:59", "Sun 2026-03-08 01:59:59"},
    {"EST5EDT,M3.2.0,M11.1.0", "2026-03-08 07:00:00", "Sun 2026-03-08 03:00:00"},
    {"EST5EDT,M3.2.0,M11.1.0", "2026-11-01 05:59:59", "Sun 2026-11-01 01:59:59"},
    {"EST5EDT,M3.2.0,M11.1.0", "2026-11-01 06:00:00", "Sun 2026-11-01 01:00:00"},
    // West of UTC the first instant is still 1969; the last unsigned one is in 2106.
    {"EST5EDT,M3.2.0,M11.1.0", "1970-01-01 00:00:00", "Wed 1969-12-31 19:00:00"},
    {"EST5EDT,M3.2.0,M11.1.0", "2106-02-07 06:28:15", "Sun 2106-02-07 01:28:15"},
    {":EST5EDT,M3.2.0,M11.1.0", "2026-03-08 07:00:00", "Sun 2026-03-08 03:00:00"},
    // A daylight name without rules gets the same US rules.
    {"EST5EDT", "2026-03-08 06:59:59", "Sun 2026-03-08 01:59:59"},
    {"EST5EDT", "2026-03-08 07:00:00", "Sun 2026-03-08 03:00:00"},
    {"EST5EDT,", "2026-11-01 06:00:00", "Sun 2026-11-01 01:00:00"},
    // Southern hemisphere: daylight time from October into the next year's April.
    {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2026-01-15 00:00:00", "Thu 2026-01-15 11:00:00"},
    {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2026-04-04 15:59:59", "Sun 2026-04-05 02:59:59"},
    {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2026-04-04 16:00:00", "Sun 2026-04-05 02:00:00"},
    {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2026-07-15 00:00:00", "Wed 2026-07-15 10:00:00"},
    {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2026-10-03 15:59:59", "Sun 2026-10-04 01:59:59"},
    {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2026-10-03 16:00:00", "Sun 2026-10-04 03:00:00"},
    // Jn never counts 29 February, so J60 is 1 March in every year; n counts from 0
    // with 29 February, so 59 is 29 February in a leap year and 1 March otherwise.
    {"<+00>0<+01>,J60/0,J305/0", "2024-02-29 23:59:59", "Thu 2024-02-29 23:59:59"},
    {"<+00>0<+01>,J60/0,J305/0", "2024-03-01 00:00:00", "Fri 2024-03-01 01:00:00"},
    {"<+00>0<+01>,J60/0,J305/0", "2025-03-01 00:00:00", "Sat 2025-03-01 01:00:00"},
    {"<+00>0<+01>,59/0,304/0", "2024-02-28 23:59:59", "Wed 2024-02-28 23:59:59"},
    {"<+00>0<+01>,59/0,304/0", "2024-02-29 00:00:00", "Thu 2024-02-29 01:00:00"},
    {"<+00>0<+01>,59/0,304/0", "2025-02-28 23:59:59", "Fri 2025-02-28 23:59:59"},
    {"<+00>0<+01>,59/0,304/0", "2025-03-01 00:00:00", "Sat 2025-03-01 01:00:00"},
    // Offsets and times of change with minutes and seconds.
    {"ABC-5:30:15DEF-6:45:30,M3.5.0/1:02:03,M10.5.0/4:05:06", "2026-03-28 19:31:47",
     "Sun 2026-03-29 01:02:02"},
    {"ABC-5:30:15DEF-6:45:30,M3.5.0/1:02:03,M10.5.0/4:05:06", "2026-03-28 19:31:48",
     "Sun 2026-03-29 02:17:18"},
    {"ABC-5:30:15DEF-6:45:30,M3.5.0/1:02:03,M10.5.0/4:05:06", "2026-10-24 21:19:35",
     "Sun 2026-10-25 04:05:05"},
    {"ABC-5:30:15DEF-6:45:30,M3.5.0/1:02:03,M10.5.0/4:05:06", "2026-10-24 21:19:36",
     "Sun 2026-10-25 02:49:51"},
    // Times of change before midnight and past 24:00 move the change to another day.
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2026-03-29 00:59:59", "Sat 2026-03-28 22:59:59"},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2026-03-29 01:00:00", "Sun 2026-03-29 00:00:00"},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2026-10-25 00:59:59", "Sat 2026-10-24 23:59:59"},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2026-10-25 01:00:00", "Sat 2026-10-24 23:00:00"},
    {"ABC0DEF,M3.2.0/-1,M11.1.0/26", "2026-03-07 22:59:59", "Sat 2026-03-07 22:59:59"},
    {"ABC0DEF,M3.2.0/-1,M11.1.0/26", "2026-03-07 23:00:00", "Sun 2026-03-08 00:00:00"},
    {"ABC0DEF,M3.2.0/-1,M11.1.0/26", "2026-11-02 00:59:59", "Mon 2026-11-02 01:59:59"},
    {"ABC0DEF,M3.2.0/-1,M11.1.0/26", "2026-11-02 01:00:00", "Mon 2026-11-02 01:00:00"},
    // Odd offsets: quarter hours, clamped to 24:59:59, hours cut to 16 bits as scanf
    // reads them, white space before a daylight offset.
    {"<+0545>-5:45", "1970-01-01 00:00:00", "Thu 1970-01-01 05:45:00"},
    {"<-0930>9:30", "1970-01-01 00:00:00", "Wed 1969-12-31 14:30:00"},
    {"ABC-99:99:99", "1970-01-01 00:00:00", "Fri 1970-01-02 00:59:59"},
    {"ABC65541", "1970-01-01 00:00:00", "Wed 1969-12-31 19:00:00"},
    {"ABC5DEF 2,M3.2.0,M11.1.0", "2026-07-01 12:00:00", "Wed 2026-07-01 10:00:00"},
    // Rules without a daylight name: daylight time is then UTC.
    {"EST5,M3.2.0,M11.1.0", "2026-01-15 12:00:00", "Thu 2026-01-15 07:00:00"},
    {"EST5,M3.2.0,M11.1.0", "2026-07-01 12:00:00", "Wed 2026-07-01 12:00:00"},
    // The changes that apply are those of the instant's UTC year: daylight time that
    // starts at 05:00 on 1 January local time starts only at midnight UTC.
    {"<+10>-10<+11>,J1/5,J180", "2025-12-31 23:59:59", "Thu 2026-01-01 09:59:59"},
    {"<+10>-10<+11>,J1/5,J180", "2026-01-01 00:00:00", "Thu 2026-01-01 11:00:00"},
    // A rule abandoned part way keeps what was read, with 00:00 for its time; a second
    // rule never reached is day 0 at 00:00.
    {"EST5EDT,M3.2.0,M11.1.0x", "2026-11-01 03:59:59", "Sat 2026-10-31 23:59:59"},
    {"EST5EDT,M3.2.0,M11.1.0x", "2026-11-01 04:00:00", "Sat 2026-10-31 23:00:00"},
    {"EST5EDT,M3.2.0x", "2026-01-01 03:59:59", "Wed 2025-12-31 23:59:59"},
    {"EST5EDT,M3.2.0x", "2026-01-01 04:00:00", "Wed 2025-12-31 23:00:00"},
    // A month rule of month 0 or above 12 is one glibc rejects and then uses anyway: its
    // time is 00:00, a second rule is never read (day 0 at 00:00), and the month's days
    // come from glibc's table of months as if it ran on through the next row. Month 13
    // starts after the year's end, so daylight time lasts only until 00:00 local on
    // 1 January; month 0 is the first week of January; month 14 is January in a common
    // year and past the year's end in a leap year.
    {"EST5EDT,M13.1.0,M11.1.0", "2000-01-01 03:59:59", "Fri 1999-12-31 23:59:59"},
    {"EST5EDT,M13.1.0,M11.1.0", "2000-01-01 04:00:00", "Fri 1999-12-31 23:00:00"},
    {"EST5EDT,M13.1.0,M11.1.0", "2000-02-20 04:00:00", "Sat 2000-02-19 23:00:00"},
    {"EST5EDT,M13.1.0,M11.1.0", "2026-07-01 12:00:00", "Wed 2026-07-01 07:00:00"},
    {"EST5EDT,M3.2.0,M0.1.0", "2026-01-07 03:59:59", "Tue 2026-01-06 23:59:59"},
    {"EST5EDT,M3.2.0,M0.1.0", "2026-01-07 04:00:00", "Tue 2026-01-06 23:00:00"},
    {"EST5EDT,M3.2.0,M0.1.0", "2026-06-01 12:00:00", "Mon 2026-06-01 08:00:00"},
    {"EST5EDT,M14.1.0", "2026-01-07 04:59:59", "Tue 2026-01-06 23:59:59"},
    {"EST5EDT,M14.1.0", "2026-01-07 05:00:00", "Wed 2026-01-07 01:00:00"},
    {"EST5EDT,M14.1.0", "2024-07-01 12:00:00", "Mon 2024-07-01 07:00:00"},
    // Names that need a zone database, and values that cannot be read, are UTC.
    {"Europe/London", "2026-07-01 12:00:00", "Wed 2026-07-01 12:00:00"},
    {":America/New_York", "2026-07-01 12:00:00", "Wed 2026-07-01 12:00:00"},
    {"EST", "2026-07-01 12:00:00", "Wed 2026-07-01 12:00:00"},
    {"not a zone", "2026-07-01 12:00:00", "Wed 2026-07-01 12:00:00"},
    {"", "2026-07-01 12:00:00", "Wed 2026-07-01 12:00:00"},
    {":", "2026-07-01 12:00:00", "Wed 2026-07-01 12:00:00"},
    {"<+03", "2026-07-01 12:00:00", "Wed 2026-07-01 12:00:00"},
    {"AB5", "2026-07-01 12:00:00", "Wed 2026-07-01 12:00:00"},
};

TEST(TimeZoneRulesTest, ConvertsByTheRules) {
  for (const Conversion& c : kConversions) {
    SCOPED_TRACE(::testing::Message() << "TZ \"" << c.tz << "\" at " << c.utc << " UTC");
    EXPECT_EQ(shown(TimeZoneRules::from_tz(c.tz).to_local(utc(c.utc))), c.local);
  }
}

TEST(TimeZoneRulesTest, ValueEndsAtNul) {
  using namespace std::string_view_literals;
  const TimeZoneRules zone = TimeZoneRules::from_tz("EST5\0EDT,M3.2.0,M11.1.0"sv);
  EXPECT_EQ(shown(zone.to_local(utc("2026-07-01 12:00:00"))), "Wed 2026-07-01 07:00:00");
}

// Beyond month 41 glibc reads memory past its month table that differs from one build
// to another; only there does the evaluator admit it cannot follow.
TEST(TimeZoneRulesTest, KnowsWhereItCannotFollowTheCLibrary) {
  for (const std::string_view tz :
       {"EST5,M99.1.0", "EST5EDT,M42.1.0", "EST5EDT,M3.2.0,M65535.5.6"}) {
    SCOPED_TRACE(tz);
    EXPECT_FALSE(TimeZoneRules::from_tz(tz).follows_c_library());
  }
  for (const std::string_view tz :
       {// Months glibc takes from its table or from what the builds hold alike beside it.
        "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,M3.2.0,M0.1.0", "EST5EDT,Mx", "EST5EDT,M41.5.6",
        // Without daylight time the rules never matter.
        "EST5EDT,M12.5.6,M1.1.0", "EST5EDT,M3.6.0,M11.1.7", "UTC0,M13.1.0", "EST5EDT5,M0",
        "EST5EDT5,M99.1.0"}) {
    SCOPED_TRACE(tz);
    EXPECT_TRUE(TimeZoneRules::from_tz(tz).follows_c_library());
  }
}

TEST(TimeZoneRulesTest, HoldsInstantsFarOutside) {
  const TimeZoneRules zone = TimeZoneRules::from_tz("EST5EDT,M3.2.0,M11.1.0");
  constexpr std::int64_t kBound = std::int64_t{1} << 47;
  EXPECT_EQ(shown(zone.to_local(INT64_MAX)), shown(zone.to_local(kBound)));
  EXPECT_EQ(shown(zone.to_local(INT64_MIN)), shown(zone.to_local(-kBound)));
  EXPECT_NE(shown(zone.to_local(kBound - 86'400)), shown(zone.to_local(kBound)));
}

#if defined(__GLIBC__)
constexpr bool kComparesWithGlibc = true;
#else
constexpr bool kComparesWithGlibc = false;
#endif

// Values whose every corner matters: real zones, the forms glibc reads in its own way,
// and values it abandons part way.
std::vector<std::string> tricky_values() {
  std::vector<std::string> values = {
      // Daylight offsets: none, a sign alone, white space that scanf skips, and bytes
      // 0xA0 and 0x85 that it does not skip in the C locale.
      "EST5EDT", "EST5EDT,", "EST5EDT4", "EST5EDT+", "EST5EDT-", "EST5EDT 4", "EST5EDT\t+3",
      "EST5EDT\v2", "EST5EDT\f2", "EST5EDT\r2", "EST5EDT\n2", "EST5EDT\2402", "EST5EDT\2052",
      // Zones in use: north and south, daylight time below standard time, all year.
      "CST6CDT,M3.2.0/2:00:00,M11.1.0/2:00:00", "CET-1CEST,M3.5.0,M10.5.0/3",
      "NZST-12NZDT,M9.5.0,M4.1.0/3", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
      "IST-1GMT0,M10.5.0,M3.5.0/1", "<+00>0<+02>-2,M3.5.0/1,M10.5.0/3",
      "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "<-01>1<+00>0,M3.5.0/0,M10.5.0/1",
      "WART4WARST,J1/0,J365/25",
      // Days at the ends of the year and of February, times far outside the day.
      "AAA3BBB,J365/23,J1/1", "AAA-3BBB,0/0,365/24", "AAA3BBB,365/-1,0/25",
      "AAA0BBB,M2.5.6,M2.5.6/25", "AAA0BBB,M2.4.1/167,M12.5.6/-167",
      "AAA0BBB,M1.1.0/-100:30:30,M12.5.6/100", "AAA0BBB,M3.1.6/0:0:1,M3.1.6/0:0:2",
      "AAA12BBB,M3.5.0/65535,M10.5.0/-65535", "AAA-12BBB,M3.5.0/--1,M10.5.0/-+1",
      // Rules as scanf and strtoul read them, and rules abandoned part way.
      "AAA5BBB,M 3. 2. 0,M+11.+1.+0", "AAA5BBB,M3.2.0/ 1: 2: 3,M11.1.0/\t4",
      "AAA5BBB,M65539.2.0,M11.1.0", "AAA5BBB,M3.2.0/,M11.1.0", "AAA5BBB,M3.2.0/x,M11.1.0",
      "AAA5BBB,M3.2.0/-,M11.1.0", "AAA5BBB,M3.2.0/2:,M11.1.0", "AAA5BBB,M3.2.0/2:x,M11.1.0",
      "AAA5BBB,M3.2.0,M11.1.0,extra", "AAA5BBB,M3.2.0,M11.1.0/2extra", "AAA5BBB,,M3.2.0",
      "AAA5BBB;M3.2.0,M11.1.0", "AAA5BBB,M3.0.0,M11.6.0", "AAA5BBB,M3.1.7,M11.1.0",
      "AAA5BBB,M3.2,M11.1.0", "AAA5BBB,M3,M11.1.0", "AAA5BBB,J0,J365", "AAA5BBB,J366,J1",
      "AAA5BBB,J,J1", "AAA5BBB,Jx,J1", "AAA5BBB,366,0", "AAA5BBB,00060,300", "AAA5BBB,M3.2.0,",
      "AAA5BBB,M3.2.0", "AAA5BBB,J60", "AAA5BBB,60/0", "EST5,M3.2.0", "EST5 x", "EST5x", "EST5,",
      // Months outside 1 to 12, in either rule and in every week; the last is the
      // highest whose days the builds of glibc agree on.
      "AAA5BBB,M0.1.0", "AAA5BBB,M0.5.6/25", "AAA5BBB,M3.2.0,M0.1.0", "AAA5BBB,M3.2.0,M0.5.3",
      "AAA5BBB,M13.1.0", "AAA5BBB,M13.5.6", "AAA5BBB,M3.2.0,M13.1.0", "AAA5BBB,M3.2.0,M13.4.2/30",
      "AAA5BBB,M14.1.0", "AAA5BBB,M14.5.3", "AAA5BBB,M3.2.0,M14.1.0", "AAA5BBB,M3.2.0,M14.5.6",
      "AAA-3BBB,M25.5.0", "AAA-3BBB,M26.2.1", "AAA-3BBB,M1.1.0,M27.3.3", "AAA5BBB,M40.1.0",
      "AAA5BBB,M41.5.6", "AAA5BBB,M3.2.0,M41.1.0", "AAA5BBB,M65536.1.0",
      // Standard offsets as scanf reads them.
      "EST5:", "EST5:30:", "EST5::30", "EST5:-1", "EST5:65595", "EST-0", "EST+0EDT", "EST+-5",
      "EST++5", "EST- 5", "EST+ 5", "EST 5", "EST\n5", "EST99999999999999999999",
      "EST-99999999999999999999", "EST65536", "EST-65531",
      // Names.
      "<A-B>3<1+2>", "<abc>-3<def>", "<ab>5", "<>5", "<+03", "<+03>", "<+03>x", "<a b>3",
      "<+0545>-5:45", "<-0930>9:30", "ABC-24:59:59DEF", "ABC24:59:59DEF", "ABC25DEF26",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ-1", "ab5", "AB5", "A5", "5", "", ":", "::EST5", ":EST5",
      "Europe/London", ":Europe/London", "America/New_York", "not a zone", "EST",
      "\xff\xfe garbage", "EST5EDT,M3.2.0/2,M11.1.0/2\xff"};
  // 64-bit glibc reads these through an unsigned long of 64 bits, and so does the
  // evaluator on every host.
  if (sizeof(unsigned long) == 8 || !kComparesWithGlibc) {
    values.emplace_back("EST4294967301");
    values.emplace_back("AAA5BBB,M3.2.0/18446744073709551615,M11.1.0");
    values.emplace_back("AAA5BBB,M3.2.0/18446744073709551616,M11.1.0");
    values.emplace_back("AAA5BBB,M3.2.0/-18446744073709551617,M11.1.0");
  }
  for (const Conversion& c : kConversions) values.emplace_back(c.tz);
  return values;
}

// 0 to `count` - 1, from the generator's own output: the standard fixes that for every
// library, unlike the distributions', so that every host draws the same values and
// instants.
std::uint32_t draw(std::mt19937& random, std::uint32_t count) {
  return static_cast<std::uint32_t>(random() % count);
}

template <std::size_t N>
std::string_view pick(std::mt19937& random, const std::array<std::string_view, N>& options) {
  return options[draw(random, N)];
}

// Random but repeatable combinations of names, offsets and rules, mostly well formed.
std::vector<std::string> generated_values(std::size_t count) {
  static constexpr std::array<std::string_view, 12> kNames = {
      "EST",   "abc", "ZZZZZZZZZZ", "<+03>",   "<-0330>", "<UTC+5>",
      "<a-1>", "CET", "AEST",       "<+1245>", "AB",      "<ab>"};
  static constexpr std::array<std::string_view, 28> kOffsets = {
      "5",     "+5",     "-5",  "05",  "0",        "-0",  "5:30",      "-5:30", "3:30:15", "-10",
      "+12",   "-14",    "24",  "-24", "24:59:59", "25",  "-99:99:99", "1:60",  "12:5:7",  "007",
      "65541", "-65541", "+ 5", "+-5", "5:",       "5:x", "4:45",      "-12:45"};
  static constexpr std::array<std::string_view, 12> kDaylightOffsets = {
      "", "", "", "4", "-1", "+3", "6:30", " 4", "+", "25", "0:0:1", "-13:30"};
  static constexpr std::array<std::string_view, 36> kDates = {
      "M3.2.0", "M11.1.0", "M4.1.0",  "M10.5.0", "M3.5.0",  "M9.5.0",   "M1.1.0", "M12.5.6",
      "M2.5.6", "M2.4.1",  "M6.3.3",  "M3.1.6",  "M 3.2.0", "M+3.2.+0", "M3.0.0", "M3.6.0",
      "M3.1.7", "M3.2",    "M3",      "J1",      "J59",     "J60",      "J365",   "J0",
      "J366",   "J",       "0",       "59",      "60",      "365",      "366",    "00060",
      "Jx",     "",        "M10.2.0", "M4.1.0"};
  static constexpr std::array<std::string_view, 24> kTimes = {
      "",    "",    "",     "",    "/2",      "/0",      "/1:30", "/23:59:59",
      "/24", "/25", "/167", "/-1", "/-23:30", "/+3",     "/ 3",   "/",
      "/x",  "/-",  "/--1", "/2:", "/65535",  "/1:2:3x", "/-167", "/3"};
  static constexpr std::array<std::string_view, 7> kTails = {"", "", "", "x", ",", ",junk", " "};

  std::mt19937 random(20'260'405);  // fixed, so that every run compares the same values
  std::vector<std::string> values;
  for (std::size_t i = 0; i < count; ++i) {
    // One draw a statement: the order of operands in an expression is the compiler's, and
    // compilers for other machines choose another.
    std::string value(pick(random, kNames));
    value += pick(random, kOffsets);
    const std::uint32_t form = draw(random, 100);
    if (form >= 10) {
      if (form >= 15) value += pick(random, kNames);
      value += pick(random, kDaylightOffsets);
    }
    if (form >= 25) {
      value += ',';
      value += pick(random, kDates);
      value += pick(random, kTimes);
      if (draw(random, 100) < 90) {
        value += ',';
        value += pick(random, kDates);
        value += pick(random, kTimes);
      }
      value += pick(random, kTails);
    }
    values.push_back(std::move(value));
  }
  return values;
}

// Every month outside 1 to 12 that glibc reads alike on each build, in each week, in
// the first rule (which leaves the second unread) and in the second. Months above 41
// are left out: there glibc reads memory past its table, which the arm64 build of
// Debian 12 holds otherwise than the x86-64 one, from month 42 in a leap year and
// month 55 in a common one.
std::vector<std::string> out_of_range_month_values() {
  std::vector<std::string> values;
  for (unsigned month = 0; month <= 41; month = month == 0 ? 13 : month + 1) {
    for (unsigned week = 1; week <= 5; ++week) {
      const std::string date = "M" + std::to_string(month) + "." + std::to_string(week) + ".";
      values.push_back("AAA5BBB," + date + std::to_string((month + week) % 7));
      values.push_back("AAA-2BBB,M3.5.0/" + std::to_string(week * 7) + "," + date +
                       std::to_string(month * week % 7));
    }
  }
  return values;
}

// The instants where a difference would show: both sides of each change of every year
// 1970 to 2106 by the evaluator's rules, both sides of each UTC new year (where glibc
// moves to the next year's rules), and instants at random, a few before 1970.
std::vector<std::int64_t> instants_for(const TimeZoneRules& zone, std::mt19937& random) {
  std::vector<std::int64_t> instants;
  std::int64_t new_year = 0;
  for (std::int64_t year = 1970; year <= 2106; ++year) {
    const TimeZoneRules::Changes changes = zone.changes_in_year(year);
    for (const std::int64_t change : {changes.daylight_start, changes.daylight_end}) {
      for (const std::int64_t step : {-3600, -1, 0, 1, 3600}) instants.push_back(change + step);
    }
    instants.push_back(new_year - 1);
    instants.push_back(new_year);
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    new_year += (leap ? 366 : 365) * 86'400;
  }
  // The generator's 32 bits are the whole range of an unsigned time.
  for (int i = 0; i < 64; ++i) instants.push_back(static_cast<std::int64_t>(random()));
  for (int i = 0; i < 8; ++i) instants.push_back(-1 - std::int64_t{draw(random, 0x8000'0000U)});
  return instants;
}

// The values compared with the C library and the instants of each, the same on every
// host: `visit(value, zone, instants)` for each. A value the C library would read a zone
// file for (an absolute path, one that climbs out of the zone folder) is left out, and
// so is one the evaluator cannot follow.
template <typename Visit>
int for_each_comparison(Visit visit) {
  std::vector<std::string> values = tricky_values();
  const std::vector<std::string> generated = generated_values(1000);
  values.insert(values.end(), generated.begin(), generated.end());
  const std::vector<std::string> months = out_of_range_month_values();
  values.insert(values.end(), months.begin(), months.end());
  std::mt19937 random(1'970);
  std::set<std::string> seen;
  int compared_count = 0;
  for (const std::string& value : values) {
    const std::string_view name = std::string_view(value).substr(value.starts_with(':') ? 1 : 0);
    if (!seen.insert(value).second || name.starts_with('/') ||
        name.find("..") != std::string_view::npos) {
      continue;
    }
    const TimeZoneRules zone = TimeZoneRules::from_tz(value);
    if (!zone.follows_c_library()) continue;
    ++compared_count;
    visit(value, zone, instants_for(zone, random));
  }
  return compared_count;
}

// XXH64 over every value compared and the calendar fields of each of its instants.
class ComparisonDigest {
 public:
  void add(std::string_view bytes) {
    digest_.update(bytes);
    digest_.update(std::string_view("\xFF", 1));  // ends the piece
  }
  void add(std::int64_t seconds, const CalendarTime& time) {
    add(std::to_string(seconds) + " " + shown(time));
  }
  std::uint64_t value() const { return digest_.digest(); }

 private:
  Xxh64 digest_;
};

// The digest of what the GNU C library gives for every comparison, as the comparison
// against it computes it. The evaluator must give it on every host; a change to the
// values or the instants changes it, and the comparison with the C library prints the
// new one.
constexpr std::uint64_t kCLibraryDigest = 0x7167df8eb1d29532;

#if defined(__GLIBC__)

// Points the C library at an empty zone folder for the life of the object, so that it
// reads every value the way a host without a zone database must: no file of the value's
// name, and no "posixrules" file either, which it would otherwise read for a daylight
// name without rules (on Debian a link to America/New_York).
class WithoutZoneFiles {
 public:
  WithoutZoneFiles() {
    if (const char* dir = std::getenv("TZDIR")) saved_ = dir;
    ::setenv("TZDIR", folder_.path().c_str(), 1);
  }
  ~WithoutZoneFiles() {
    if (saved_) {
      ::setenv("TZDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZDIR");
    }
    forget_zone();
  }
  WithoutZoneFiles(const WithoutZoneFiles&) = delete;
  WithoutZoneFiles& operator=(const WithoutZoneFiles&) = delete;

  // False when glibc would still open a file for `value`: an absolute path, or one that
  // climbs out of the empty folder. Those are left out of the comparison.
  bool reads_no_file(std::string_view value) const {
    if (!value.empty() && value.front() == ':') value.remove_prefix(1);
    const std::filesystem::path path =
        !value.empty() && value.front() == '/'
            ? std::filesystem::path(value)
            : std::filesystem::path(folder_.path()) / std::filesystem::path(value);
    std::error_code ignored;
    return value.empty() || !std::filesystem::exists(path, ignored);
  }

  // glibc reads "TZ" again only when it changed, whatever TZDIR says; unsetting it in
  // between makes it read the next value afresh.
  static void use(const std::string& value) {
    forget_zone();
    ::setenv("TZ", value.c_str(), 1);
    ::tzset();
  }

 private:
  static void forget_zone() {
    ::unsetenv("TZ");
    ::tzset();
  }

  TempDir folder_;
  std::optional<std::string> saved_;
};

std::optional<CalendarTime> c_library_local(std::int64_t seconds) {
  const auto when = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (::localtime_r(&when, &fields) == nullptr) return std::nullopt;
  return CalendarTime{fields.tm_year, fields.tm_mon, fields.tm_mday, fields.tm_wday,
                      fields.tm_hour, fields.tm_min, fields.tm_sec};
}

bool same(const CalendarTime& a, const CalendarTime& b) {
  return a.year_since_1900 == b.year_since_1900 && a.month == b.month &&
         a.day_of_month == b.day_of_month && a.weekday == b.weekday && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

TEST(TimeZoneRulesTest, AgreesWithTheCLibrary) {
  const ScopedTimeZone restore_tz(std::nullopt);
  const WithoutZoneFiles no_zone_files;
  // The comparison means something only if glibc looks in the empty folder.
  WithoutZoneFiles::use("Japan");
  ASSERT_EQ(c_library_local(0)->hour, 0) << "the C library still reads the zone database";

  int mismatch_count = 0;
  ComparisonDigest digest;
  const int compared_count =
      for_each_comparison([&](const std::string& value, const TimeZoneRules& zone,
                              const std::vector<std::int64_t>& instants) {
        EXPECT_TRUE(no_zone_files.reads_no_file(value)) << "leave out " << escaped(value);
        WithoutZoneFiles::use(value);
        digest.add(value);
        bool reported = false;
        for (const std::int64_t seconds : instants) {
          const std::optional<CalendarTime> expected = c_library_local(seconds);
          if (!expected) {
            digest.add("none");
            continue;
          }
          digest.add(seconds, *expected);
          const CalendarTime actual = zone.to_local(seconds);
          if (same(*expected, actual) || reported) continue;
          // One report per value is enough to see the fault; the rest would bury it.
          ADD_FAILURE() << "TZ \"" << escaped(value) << "\" at " << seconds << ": C library "
                        << shown(*expected) << ", evaluator " << shown(actual);
          ++mismatch_count;
          reported = true;
        }
      });
  EXPECT_EQ(mismatch_count, 0);
  EXPECT_GT(compared_count, 1000);
  // Hosts without glibc check the evaluator against this.
  EXPECT_EQ(digest.value(), kCLibraryDigest)
      << "the C library's results changed: kCLibraryDigest is now 0x" << std::hex << digest.value();
}

#else

// Without glibc to ask, the evaluator must give what glibc gave for the very same values
// and instants, which kCLibraryDigest holds.
TEST(TimeZoneRulesTest, AgreesWithTheCLibrary) {
  ComparisonDigest digest;
  const int compared_count =
      for_each_comparison([&](const std::string& value, const TimeZoneRules& zone,
                              const std::vector<std::int64_t>& instants) {
        digest.add(value);
        for (const std::int64_t seconds : instants) digest.add(seconds, zone.to_local(seconds));
      });
  EXPECT_GT(compared_count, 1000);
  EXPECT_EQ(digest.value(), kCLibraryDigest)
      << "the evaluator's results differ from the C library's: digest 0x" << std::hex
      << digest.value();
}

#endif

}  // namespace
}  // namespace quorlix::test
