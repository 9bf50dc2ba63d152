#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/local_time.h"
#include "rules/time_zone_rules.h"

namespace quorlix::platform {

std::int64_t SystemClock::now() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
    return static_cast<std::int64_t>(std::time(nullptr));
  return static_cast<std::int64_t>(now.tv_sec) + (now.tv_nsec >= 500'000'000 ? 1 : 0);
}

LocalTime LocalTime::from_environment() {
  const char* tz = std::getenv("TZ");
  const std::string zone = effective_time_zone(tz ? std::optional<std::string>(tz) : std::nullopt);
  ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
  return LocalTime(TimeZoneRules::from_tz(zone));
}

// The C library holds the zone here; the member is Windows'.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
CalendarTime LocalTime::of(std::int64_t seconds) const {
  const auto when = static_cast<std::time_t>(seconds);
  std::tm fields{};
  // With a 64-bit time_t neither conversion fails for any time the program handles; the
  // UTC fallback only keeps a broken zone from leaving the fields unset.
  if (::localtime_r(&when, &fields) == nullptr && ::gmtime_r(&when, &fields) == nullptr) {
    return CalendarTime{};
  }
  return CalendarTime{fields.tm_year, fields.tm_mon, fields.tm_mday, fields.tm_wday,
                      fields.tm_hour, fields.tm_min, fields.tm_sec};
}

}  // namespace quorlix::platform
