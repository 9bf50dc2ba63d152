// Local time under "TZ": the default zone and its rules, whatever the host's zone is,
// the same on every host.

#include "platform/local_time.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace quorlix::test {
namespace {

std::string shown(const CalendarTime& time) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d weekday %d",
                time.year_since_1900 + 1900, time.month + 1, time.day_of_month, time.hour,
                time.minute, time.second, time.weekday);
  return text;
}

struct Instant {
  std::int64_t utc_seconds;
  const char* local;
};

struct ZoneCase {
  const char* label;
  std::optional<std::string> tz;
  std::vector<Instant> instants;

  friend void PrintTo(const ZoneCase& c, std::ostream* out) { *out << c.label; }
};

// Times around the daylight changes of 2026, UTC on the left. The default rules start
// daylight time on the first Sunday in April (5 April) and end it on the last Sunday in
// October (25 October), both at 02:00 local; the host's database would have 8 March and
// 1 November instead, which 9 March and 30 October tell apart.
const std::vector<Instant> kDefaultZoneInstants = {
    {0, "1969-12-31 19:00:00 weekday 3"},
    {1775372399, "2026-04-05 01:59:59 weekday 0"},  // 06:59:59 UTC
    {1775372400, "2026-04-05 03:00:00 weekday 0"},  // 07:00:00 UTC
    {1792907999, "2026-10-25 01:59:59 weekday 0"},  // 05:59:59 UTC, still daylight time
    {1792908000, "2026-10-25 01:00:00 weekday 0"},  // 06:00:00 UTC
    {1773057600, "2026-03-09 07:00:00 weekday 1"},  // 12:00 UTC
    {1793361600, "2026-10-30 07:00:00 weekday 5"},  // 12:00 UTC
    // Download times are unsigned: these are after 2038, not before 1970.
    {2147483648, "2038-01-18 22:14:08 weekday 1"},
    {4294967295, "2106-02-07 01:28:15 weekday 0"},
};

class ZoneTest : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneTest, ConvertsUnderTheZoneInUse) {
  const ZoneCase& c = GetParam();
  const ScopedTimeZone zone(c.tz);
  const platform::LocalTime local_time = platform::LocalTime::from_environment();
  for (const Instant& instant : c.instants) {
    SCOPED_TRACE(instant.utc_seconds);
    EXPECT_EQ(shown(local_time.of(instant.utc_seconds)), instant.local);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneTest,
    ::testing::Values(ZoneCase{"Unset", std::nullopt, kDefaultZoneInstants},
                      ZoneCase{"Empty", "", kDefaultZoneInstants},
                      ZoneCase{"DaylightWithoutRules", "EST5EDT", kDefaultZoneInstants},
                      // Not the host's "posixrules" file, nor glibc's rules without one.
                      ZoneCase{"DaylightWithoutRulesAndAComma", "EST5EDT,", kDefaultZoneInstants},
                      ZoneCase{"OtherDaylightWithoutRules",
                               "CST6CDT",
                               {{1775375999, "2026-04-05 01:59:59 weekday 0"},    // 07:59:59 UTC
                                {1775376000, "2026-04-05 03:00:00 weekday 0"},    // 08:00:00 UTC
                                {1773057600, "2026-03-09 06:00:00 weekday 1"}}},  // 12:00 UTC
                      ZoneCase{"Utc",
                               "UTC0",
                               {{0, "1970-01-01 00:00:00 weekday 4"},
                                {1775372400, "2026-04-05 07:00:00 weekday 0"},
                                {4294967295, "2106-02-07 06:28:15 weekday 0"}}},
                      // Daylight time from the last Sunday in March, 02:00 local, to the last
                      // Sunday in October, 03:00 local.
                      ZoneCase{"CentralEurope",
                               "CET-1CEST,M3.5.0,M10.5.0/3",
                               {{1774745999, "2026-03-29 01:59:59 weekday 0"},  // 00:59:59 UTC
                                {1774746000, "2026-03-29 03:00:00 weekday 0"},  // 01:00:00 UTC
                                {1792889999, "2026-10-25 02:59:59 weekday 0"},  // 00:59:59 UTC
                                {1792890000, "2026-10-25 02:00:00 weekday 0"},  // 01:00:00 UTC
                                {0, "1970-01-01 01:00:00 weekday 4"}}},
                      // The C library reads a value it cannot make sense of as UTC.
                      ZoneCase{"Garbage",
                               "not a zone",
                               {{1775372400, "2026-04-05 07:00:00 weekday 0"},
                                {0, "1970-01-01 00:00:00 weekday 4"}}}),
    [](const ::testing::TestParamInfo<ZoneCase>& tested) {
      return std::string(tested.param.label);
    });

}  // namespace
}  // namespace quorlix::test
