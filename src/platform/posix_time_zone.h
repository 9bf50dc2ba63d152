#pragma once
// Local time under a POSIX "TZ" value, computed here instead of by the C library.
//
// A host whose C library ignores the rules part of a POSIX value and has no zone
// database (Windows) converts with this. So that one value of "TZ" means the same on
// every host, it reads the value the way the GNU C library does when no zone file of
// that name exists, quirks included: offsets and times read as scanf reads "%hu" (white
// space skipped, a sign taken, the value cut to 16 bits), offsets clamped to 24:59:59,
// rules of any time of day, positive or negative, and what is left of a value that the
// library stops reading part way (it keeps what it had read and goes on with the rest
// zeroed). The year whose changes apply to an instant is its UTC year, not its local
// one, as in glibc.
//
// Pure computation: no system calls, no allocation, no state beyond the object.

#include <cstdint>
#include <string_view>

#include "platform/local_time.h"

namespace quorlix::platform {

class PosixTimeZone {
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
  static PosixTimeZone from_tz(std::string_view value);

  // Seconds since 1970 UTC to local calendar fields under this zone. Instants beyond
  // 2^47 seconds (some four million years) either side of 1970 are taken as that bound.
  CalendarTime to_local(std::int64_t seconds) const;

  Changes changes_in_year(std::int64_t year) const;

  // False only for a value glibc rejects in a month rule of month 0 or above 12 and then
  // uses anyway: it computes that change from memory outside its month table, which no
  // one else can reproduce. Such a rule takes its change in the first week of January.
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

  friend class PosixTimeZoneReader;

  static std::int64_t change_of(const Rule& rule, std::int64_t offset_seconds, std::int64_t year);

  std::int32_t standard_offset_seconds_ = 0;  // east of UTC
  std::int32_t daylight_offset_seconds_ = 0;  // east of UTC
  Rule start_;                                // in standard time
  Rule end_;                                  // in daylight time
  bool follows_c_library_ = true;
};

}  // namespace quorlix::platform
