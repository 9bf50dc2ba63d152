#pragma once
// The system clock and local calendar time.
//
// Local time follows effective_time_zone() of the environment's "TZ"
// (config/time_zone_rules.h): the BBS world's US Eastern time when it is unset or empty,
// the default rules for a daylight zone given without any. On Linux the C library
// converts under that zone. On Windows, whose C library ignores the rules of a POSIX
// value, the zone's TimeZoneRules convert instead, reading the value as the GNU C library
// does; a zone name such as "Europe/London" gives UTC there, as it does on Linux when no
// zone file of that name is installed.

#include <cstdint>

#include "config/time_zone_rules.h"

namespace quorlix::platform {

// The bulletins name the calendar fields as the platform's.
using quorlix::CalendarTime;

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 00:00:00 UTC, rounded to the nearest second.
  virtual std::int64_t now() = 0;
};

Clock& system_clock();

// Makes local time follow effective_time_zone() of the environment's "TZ".
void use_time_zone_from_environment();

// Converts seconds since the epoch to local calendar fields under the zone in use.
CalendarTime to_local_time(std::int64_t seconds);

}  // namespace quorlix::platform
