#pragma once
// The system clock and local calendar time.
//
// The BBS world assumes US Eastern time when no zone is configured, so the program does
// the same whatever the host's own zone is: with "TZ" unset or empty, local time is
// EST5EDT with daylight time from the first Sunday in April to the last Sunday in
// October, both at 02:00. A POSIX zone that names a daylight zone but gives no rules
// ("CST6CDT") takes those same rules, rather than whatever the host's time-zone database
// would choose. Every other value of "TZ" goes to the C library unchanged. On Windows,
// whose C library ignores the rules of a POSIX value, local time comes from
// PosixTimeZone (platform/posix_time_zone.h), which reads the value as the GNU C library
// does; a zone name such as "Europe/London" gives UTC there, as it does on Linux when no
// zone file of that name is installed.

#include <cstdint>
#include <optional>
#include <string>

namespace quorlix::platform {

inline constexpr const char* kDefaultTimeZone = "EST5EDT,M4.1.0/2,M10.5.0/2";
inline constexpr const char* kDefaultDaylightRules = ",M4.1.0/2,M10.5.0/2";

// Calendar fields in the meaning of the C library's struct tm.
struct CalendarTime {
  int year_since_1900 = 70;
  int month = 0;  // 0 to 11
  int day_of_month = 1;
  int weekday = 4;  // 0 is Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 00:00:00 UTC, rounded to the nearest second.
  virtual std::int64_t now() = 0;
};

Clock& system_clock();

// The zone that local time uses for a given value of "TZ" (nothing when unset).
std::string effective_time_zone(const std::optional<std::string>& tz_value);

// Makes local time follow effective_time_zone() of the environment's "TZ".
void use_time_zone_from_environment();

// Converts seconds since the epoch to local calendar fields under the zone in use.
CalendarTime to_local_time(std::int64_t seconds);

}  // namespace quorlix::platform
