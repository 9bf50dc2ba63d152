#pragma once
// A day of the local calendar, counted from 1970-01-01, as the history's snapshots are
// dated: one snapshot a local day, its age counted in whole days.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/bbs_settings.h"
#include "rules/time_zone_rules.h"

namespace quorlix {

struct LocalDay {
  std::int64_t days_since_1970 = 0;

  static LocalDay of(const CalendarTime& time);
  static LocalDay from_date(std::int64_t year, unsigned month, unsigned day_of_month);

  // "2026-12-24", as the day's snapshot is named; and back, nothing for any other text.
  std::string iso_date() const;
  static std::optional<LocalDay> from_iso_date(std::string_view text);

  // The date as the bulletins write dates: "12/24/26" month first, "24/12/26" day first.
  std::string bulletin_date(DateOrder order) const;

  friend bool operator==(LocalDay, LocalDay) = default;
  friend bool operator<(LocalDay a, LocalDay b) { return a.days_since_1970 < b.days_since_1970; }
  friend bool operator>=(LocalDay a, LocalDay b) { return !(a < b); }
};

}  // namespace quorlix
