#pragma once
// Local time under a POSIX "TZ" value, computed without the C library so that one value
// means the same on every host, even one whose C library ignores the rules (Windows):
// TimeZoneRules reads a value as the GNU C library does where no zone file of that name
// exists, quirks and all. kDefaultTimeZone is the zone for an unset or empty "TZ", and its
// rules go to a daylight zone given without any. Pure computation: nothing is allocated.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorlix {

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

class TimeZoneRules {
 public:
  // When daylight time starts and ends by the rules for one UTC year, in seconds since
  // 1970 UTC. In a southern-hemisphere zone the start comes after the end.
  struct Changes {
    std::int64_t daylight_start = 0;
    std::int64_t daylight_end = 0;
  };

  // The zone glibc makes of `value` when no zone file of that name exists. Never fails:
  // an empty value, a name such as "Europe/London" and a value glibc cannot read at all
  // give UTC; one leading ':' is passed over; a daylight name without rules gets the rules
  // glibc falls back on without a "posixrules" file (second Sunday in March to first
  // Sunday in November, both at 02:00). The value ends at a NUL, as a C string would.
  // Read as scanf reads "%hu", offsets and times skip white space, take a sign and are
  // cut to 16 bits; offsets are clamped to 24:59:59, a rule's time is any number of hours
  // either way, and a value read part way keeps what was read, the rest zeroed.
  static TimeZoneRules from_tz(std::string_view value);

  // Seconds since 1970 UTC to local calendar fields under this zone. The changes that
  // apply are those of the instant's UTC year, not its local one, as in glibc. Instants
  // beyond 2^47 seconds (some four million years) either side of 1970 are taken as that
  // bound.
  CalendarTime to_local(std::int64_t seconds) const;

  Changes changes_in_year(std::int64_t year) const;

  // For a value that names a daylight zone and ends after the daylight offset, or after
  // one more ',', which glibc takes for no rules: how long its part up to the end of that
  // offset is, counted in the value as given. Nothing for any other value.
  std::optional<std::size_t> rules_missing_at() const { return rules_missing_at_; }

  // False only for a value with a month rule above month 41 and daylight time. glibc
  // rejects a month of 0 or above 12 and then uses it anyway, counting its days from its
  // table of months as if the table ran on; the evaluator does the same up to month 41,
  // but above it glibc reads memory that differs between its builds. Such a rule is
  // taken to change past the year's end.
  bool follows_c_library() const { return follows_c_library_; }

 private:
  enum class DayForm : std::uint8_t {
    DayOfYear,     // "n": 0 to 365, 29 February counted
    JulianDay,     // "Jn": 1 to 365, 29 February never counted
    MonthWeekDay,  // "Mm.w.d": day d (0 is Sunday) of week w (5 is the last) of month m
  };

  // One change, as far as it was read: a field not reached stays zero.
  struct Rule {
    DayForm form = DayForm::DayOfYear;
    std::uint16_t month = 0;
    std::uint16_t week = 0;
    std::uint16_t day = 0;
    std::int32_t time_seconds = 0;  // local time of day, by the clock the change ends
  };

  friend class TimeZoneRulesReader;

  static std::int64_t change_of(const Rule& rule, std::int64_t offset_seconds, std::int64_t year);

  std::int32_t standard_offset_seconds_ = 0;  // east of UTC
  std::int32_t daylight_offset_seconds_ = 0;  // east of UTC
  Rule start_;                                // in standard time
  Rule end_;                                  // in daylight time
  std::optional<std::size_t> rules_missing_at_;
  bool follows_c_library_ = true;
};

// The zone that local time uses for a given value of "TZ" (nothing when unset): the
// default zone, the value with the default rules after its daylight offset, or the value
// itself. A value with a leading ':' names a zone file and is left as it is.
std::string effective_time_zone(const std::optional<std::string>& tz_value);

}  // namespace quorlix
