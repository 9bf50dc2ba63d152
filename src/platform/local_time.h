#pragma once
// The system clock and local calendar time.
//
// Local time follows effective_time_zone() of the environment's "TZ" (US Eastern time when
// it is unset or empty), the same on every host: the C library converts under that zone on
// POSIX hosts, and the zone's TimeZoneRules convert on Windows, whose C library ignores
// the rules of a POSIX value.

#include <cstdint>

#include "rules/time_zone_rules.h"

namespace quorlix::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 00:00:00 UTC, rounded to the nearest second.
  virtual std::int64_t now() = 0;
};

// The host's real-time clock.
class SystemClock final : public Clock {
 public:
  std::int64_t now() override;
};

// Conversion to local calendar fields under the zone the environment's "TZ" gave when
// the object was made.
class LocalTime {
 public:
  static LocalTime from_environment();

  CalendarTime of(std::int64_t seconds) const;

 private:
  explicit LocalTime(const TimeZoneRules& zone) : zone_(zone) {}

  // The zone a Windows host converts with; a POSIX host's C library holds its own.
  TimeZoneRules zone_;
};

}  // namespace quorlix::platform
