/*
 * Turns calendar dates into a count of days from 1970-01-01 and back, and writes and reads their
 * text forms. The two conversions at the top carry all the calendar arithmetic; the text functions
 * only split, format and check. Reading a date leans on both: the text is converted to a day,
 * written out again and compared.
 */
#include "history/local_day.h"

#include <array>
#include <cstdio>

namespace quorlix {

namespace {

struct Date {
  std::int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

// The proleptic Gregorian calendar's days, both ways (H. Hinnant's civil algorithms).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so the leap day falls last and shifts no month's start: January
  // 2000 belongs to 1999.
  year -= month <= 2 ? 1 : 0;
  // Rounds down for negative years too, so year_of_era stays within 0 to 399: year -1 gives era
  // -1, not 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned shifted_month = month > 2 ? month - 3 : month + 9;  // March is 0
  // Five months from March have 153 days, and the rounding places each month's start: April (1)
  // gives 155 / 5 = 31, May (2) gives 308 / 5 = 61.
  const unsigned day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 lie between 0000-03-01 and 1970-01-01.
  // 2000-03-01 is the first day of era 5: 730485 - 719468 = 11017.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

Date civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365: day 1460, the leap day ending the fourth year,
  // becomes 1459 and gives year 3, where 1460 / 365 would give 4.
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Undoes the month formula above: day 30 gives 152 / 153 = 0, March, and day 31 gives 157 / 153
  // = 1, April.
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year =
      static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

LocalDay LocalDay::of(const CalendarTime& time) {
  return from_date(std::int64_t{time.year_since_1900} + 1900, static_cast<unsigned>(time.month + 1),
                   static_cast<unsigned>(time.day_of_month));
}

// Does not check its input: 30 February 2026 comes out as 2 March.
LocalDay LocalDay::from_date(std::int64_t year, unsigned month, unsigned day_of_month) {
  return LocalDay{days_from_civil(year, month, day_of_month)};
}

std::string LocalDay::iso_date() const {
  const Date date = civil_from_days(days_since_1970);
  std::array<char, 32> text{};
  const int length = std::snprintf(text.data(), text.size(), "%04lld-%02u-%02u",
                                   static_cast<long long>(date.year), date.month, date.day);
  return std::string(text.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

std::optional<LocalDay> LocalDay::from_iso_date(std::string_view text) {
  // The length is tested first, so the fixed positions read here and below exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  std::array<unsigned, 3> fields = {0, 0, 0};
  constexpr std::array<std::size_t, 3> starts = {0, 5, 8};
  constexpr std::array<std::size_t, 3> lengths = {4, 2, 2};
  for (std::size_t f = 0; f < fields.size(); ++f) {
    for (std::size_t i = 0; i < lengths[f]; ++i) {
      const char c = text[starts[f] + i];
      if (c < '0' || c > '9') return std::nullopt;
      fields[f] = fields[f] * 10 + static_cast<unsigned>(c - '0');
    }
  }
  // May be some other day when the fields name no real date; writing it back then gives a
  // different text, as "2026-02-30" gives "2026-03-02".
  const LocalDay day = from_date(fields[0], fields[1], fields[2]);
  // Only a date that exists, written as this program writes it.
  if (fields[1] < 1 || fields[1] > 12 || day.iso_date() != text) return std::nullopt;
  return day;
}

std::string LocalDay::bulletin_date(DateOrder order) const {
  const Date date = civil_from_days(days_since_1970);
  // The remainder of a negative year is negative, so 100 is added before the second one: -1 gives
  // 99, and 2026 gives 26.
  const auto year = static_cast<unsigned>(((date.year % 100) + 100) % 100);
  const unsigned first = order == DateOrder::MonthFirst ? date.month : date.day;
  const unsigned second = order == DateOrder::MonthFirst ? date.day : date.month;
  std::array<char, 16> text{};
  const int length = std::snprintf(text.data(), text.size(), "%02u/%02u/%02u", first, second, year);
  return std::string(text.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

}  // namespace quorlix
