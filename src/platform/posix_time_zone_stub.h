/*
 * Converts seconds since 1970 to UTC calendar fields by integer arithmetic, whatever value from_tz
 * is given.
 */
#pragma once
// Stand-in for the POSIX TZ evaluator until it lands: every zone is UTC.

#include <cstdint>
#include <string_view>

#include "platform/local_time.h"

namespace quorlix::platform {

class PosixTimeZone {
 public:
  static PosixTimeZone from_tz(std::string_view /*tz*/) { return {}; }

  CalendarTime to_local(std::int64_t seconds) const {
    const std::int64_t day_seconds = 86400;
    std::int64_t days = seconds / day_seconds;
    std::int64_t rest = seconds % day_seconds;
    // Division truncates towards zero, so earlier times need a borrow: -1 becomes day -1, second
    // 86399, or 23:59:59.
    if (rest < 0) {
      rest += day_seconds;
      --days;
    }
    CalendarTime time;
    time.hour = static_cast<int>(rest / 3600);
    time.minute = static_cast<int>(rest / 60 % 60);
    time.second = static_cast<int>(rest % 60);
    // Day 0 was a Thursday (4). Adding 4 + 7 keeps the sum positive for negative days: day -1
    // gives 10 % 7 = 3, Wednesday.
    time.weekday = static_cast<int>(((days % 7) + 11) % 7);
    // Days to civil date (proleptic Gregorian).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Years here start in March, so a leap day comes last. Day 0 has doy 306 and mp 10: January,
    // counted in the next year, 1970.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    time.year_since_1900 = static_cast<int>(year - 1900);
    time.month = static_cast<int>(month - 1);
    time.day_of_month = static_cast<int>(day);
    return time;
  }
};

}  // namespace quorlix::platform
