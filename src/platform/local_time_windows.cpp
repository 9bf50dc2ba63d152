#include <windows.h>

#include <optional>
#include <string>

#include "platform/local_time.h"
#include "platform/windows_names.h"
#include "rules/time_zone_rules.h"

namespace quorlix::platform {

namespace {

// FILETIME counts 100-nanosecond intervals from 1601-01-01 00:00:00 UTC.
constexpr std::int64_t kIntervalsPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

std::optional<std::string> environment_tz() {
  const std::optional<std::wstring> value = environment_value(L"TZ");
  if (!value) return std::nullopt;
  return oem_from_wide(*value);
}

}  // namespace

std::int64_t SystemClock::now() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const auto intervals = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  return (intervals + kIntervalsPerSecond / 2) / kIntervalsPerSecond - kSecondsFrom1601To1970;
}

// The C runtime ignores the rules of a POSIX TZ value and applies US rules of its own,
// so the zone is evaluated here instead.
LocalTime LocalTime::from_environment() {
  return LocalTime(TimeZoneRules::from_tz(effective_time_zone(environment_tz())));
}

CalendarTime LocalTime::of(std::int64_t seconds) const { return zone_.to_local(seconds); }

}  // namespace quorlix::platform
