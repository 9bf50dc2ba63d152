#include "rules/time_zone_rules.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quorlix {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kInstantLimit = std::int64_t{1} << 47;

// glibc's table of the days before each month, the year's length ending each row: one
// row for common years, then one for leap years, laid end to end. A rule of month m
// counts the days before it from entry m - 1 of its year's row and the month's length
// up to entry m, whatever the month, so that month 0 and months past 12 read the
// neighbouring row or what lies either side of the table.
constexpr std::array<std::int64_t, 26> kDaysBeforeMonth = {
    0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365,
    0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366,
};
constexpr std::int64_t kLeapRow = 13;

// What glibc finds either side of its table: 0 just before it, so that month 0 of a
// common year starts with the year; after it, values past the end of any year, so that
// those months change after the year's end and never within it. Where its builds differ
// just past the table, the evaluator follows x86-64's; above month 41 they part, and no
// host can be followed (follows_c_library()).
constexpr std::int64_t kPastTheTable = 65'535;
constexpr std::uint16_t kLastFollowedMonth = 41;

std::int64_t days_before_entry(std::int64_t entry) {
  if (entry < 0) return 0;
  if (entry >= static_cast<std::int64_t>(kDaysBeforeMonth.size())) return kPastTheTable;
  return kDaysBeforeMonth[static_cast<std::size_t>(entry)];
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// isspace in the C locale, which scanf uses to skip white space before a number.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_leap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The value, read one character at a time, with '\0' past its end as a C string has.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  char peek(std::size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
  }
  std::size_t position() const { return at_; }
  void advance() {
    if (at_ < text_.size()) ++at_;
  }
  bool take(char c) {
    if (peek() != c) return false;
    advance();
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Digits as strtoul reads them: saturating at the largest unsigned long.
std::uint64_t read_decimal(Cursor& at) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  bool overflow = false;
  for (; is_digit(at.peek()); at.advance()) {
    const auto digit = static_cast<std::uint64_t>(at.peek() - '0');
    if (overflow || value > (kMax - digit) / 10) {
      overflow = true;
    } else {
      value = value * 10 + digit;
    }
  }
  return overflow ? kMax : value;
}

// One "%hu" of scanf: white space, an optional sign, digits. The number is strtoul's (a
// '-' negates it modulo 2^64, as unsigned long is on 64-bit glibc) cut to 16 bits, so
// "65541" reads as 5 and "-1" as 65535. Nothing is consumed when no digit follows.
std::optional<std::uint16_t> scan_short(Cursor& at) {
  Cursor probe = at;
  while (is_space(probe.peek())) probe.advance();
  const bool negative = probe.peek() == '-';
  if (negative || probe.peek() == '+') probe.advance();
  if (!is_digit(probe.peek())) return std::nullopt;
  std::uint64_t value = read_decimal(probe);
  if (negative && value != std::numeric_limits<std::uint64_t>::max()) value = 0 - value;
  at = probe;
  return static_cast<std::uint16_t>(value);
}

// Up to three fields hh[:mm[:ss]] as "%hu:%hu:%hu" reads them, fields not read keeping
// the value they came with. A ':' is consumed only with the number after it. Returns how
// many fields were read.
int scan_clock(Cursor& at, std::array<std::uint16_t, 3>& fields) {
  int count = 0;
  Cursor probe = at;
  for (std::uint16_t& field : fields) {
    if (count > 0 && !probe.take(':')) break;
    const std::optional<std::uint16_t> value = scan_short(probe);
    if (!value) break;
    field = *value;
    at = probe;
    ++count;
  }
  return count;
}

// A zone name: three or more ASCII letters, or three or more letters, digits and signs
// between '<' and '>'.
bool skip_name(Cursor& at) {
  Cursor probe = at;
  int length = 0;
  while (is_letter(probe.peek())) {
    probe.advance();
    ++length;
  }
  if (length < 3) {
    probe = at;
    if (!probe.take('<')) return false;
    length = 0;
    for (char c = probe.peek(); is_letter(c) || is_digit(c) || c == '+' || c == '-';
         c = probe.peek()) {
      probe.advance();
      ++length;
    }
    if (!probe.take('>') || length < 3) return false;
  }
  at = probe;
  return true;
}

std::int32_t clamped_offset(const std::array<std::uint16_t, 3>& fields) {
  const int hours = std::min<int>(fields[0], 24);
  const int minutes = std::min<int>(fields[1], 59);
  const int seconds = std::min<int>(fields[2], 59);
  return hours * 3600 + minutes * 60 + seconds;
}

// A POSIX offset counts hours west of UTC: "-" means east. Nothing read keeps the cursor
// after the sign and leaves the offset to the caller.
std::optional<std::int32_t> read_offset(Cursor& at) {
  std::int32_t sign = -1;
  if (at.peek() == '-' || at.peek() == '+') {
    if (at.peek() == '-') sign = 1;
    at.advance();
  }
  std::array<std::uint16_t, 3> fields = {0, 0, 0};
  if (scan_clock(at, fields) == 0) return std::nullopt;
  return sign * clamped_offset(fields);
}

struct Calendar {
  std::int64_t year = 1970;
  int month = 0;  // 0 to 11
  int day_of_month = 1;
  int weekday = 4;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Calendar fields of a count of seconds since 1970, proleptic Gregorian.
Calendar calendar_of(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, kSecondsPerDay);
  const std::int64_t in_day = seconds - days * kSecondsPerDay;
  // Days counted from 1 March of year 0, in 400-year eras, so that 29 February ends a year.
  const std::int64_t from_march = days + 719'468;
  const std::int64_t era = floor_div(from_march, 146'097);
  const std::int64_t day_of_era = from_march - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t march_month = (5 * day_of_year + 2) / 153;  // 0 is March
  Calendar out;
  out.day_of_month = static_cast<int>(day_of_year - (153 * march_month + 2) / 5 + 1);
  out.month = static_cast<int>(march_month < 10 ? march_month + 2 : march_month - 10);
  out.year = year_of_era + era * 400 + (out.month <= 1 ? 1 : 0);
  out.weekday = static_cast<int>(days + 4 - floor_div(days + 4, 7) * 7);
  out.hour = static_cast<int>(in_day / 3600);
  out.minute = static_cast<int>(in_day / 60 % 60);
  out.second = static_cast<int>(in_day % 60);
  return out;
}

// glibc's start of a year for its rules: 1 January 00:00 UTC, except that it takes 0
// for every year before 1971, so years before 1970 share 1970's date of change.
std::int64_t rules_year_start(std::int64_t year) {
  if (year <= 1970) return 0;
  const std::int64_t days = (year - 1970) * 365 + ((year - 1) / 4 - 1970 / 4) -
                            ((year - 1) / 100 - 1970 / 100) + ((year - 1) / 400 - 1970 / 400);
  return days * kSecondsPerDay;
}

}  // namespace

// Reads a value in the order glibc does, writing each field of the zone as soon as it is
// read, so that a value abandoned part way leaves the same zone behind.
class TimeZoneRulesReader {
 public:
  using Rule = TimeZoneRules::Rule;
  using DayForm = TimeZoneRules::DayForm;

  static TimeZoneRules read(std::string_view value) {
    TimeZoneRules zone;
    value = value.substr(0, value.find('\0'));
    // An empty value means UTC to glibc, and so does ":" (a file of no name).
    const std::size_t colon_size = !value.empty() && value.front() == ':' ? 1 : 0;
    value.remove_prefix(colon_size);
    Cursor at(value);

    if (!skip_name(at)) return zone;
    if (!is_digit(at.peek()) && at.peek() != '+' && at.peek() != '-') return zone;
    const std::optional<std::int32_t> standard = read_offset(at);
    if (!standard) return zone;
    zone.standard_offset_seconds_ = *standard;
    if (at.peek() == '\0') {
      zone.daylight_offset_seconds_ = *standard;
      return zone;
    }

    // Without a daylight name glibc still reads rules, with a daylight offset of 0.
    if (skip_name(at)) {
      const std::optional<std::int32_t> daylight = read_offset(at);
      zone.daylight_offset_seconds_ = daylight ? *daylight : *standard + 3600;
      // Nothing more, or a lone ',', is no rules: glibc would then copy the changes of a
      // "posixrules" zone file; where there is none, the empty rules below give its
      // fallback.
      if (at.peek() == '\0' || (at.peek() == ',' && at.peek(1) == '\0')) {
        zone.rules_missing_at_ = colon_size + at.position();
      }
    }
    if (read_rule(at, zone.start_, 3, 2)) read_rule(at, zone.end_, 11, 1);
    zone.follows_c_library_ = zone.standard_offset_seconds_ == zone.daylight_offset_seconds_ ||
                              (within_month_table(zone.start_) && within_month_table(zone.end_));
    return zone;
  }

 private:
  static bool within_month_table(const Rule& rule) {
    return rule.form != DayForm::MonthWeekDay || rule.month <= kLastFollowedMonth;
  }

  // One rule: the date, "Jn", "n" or "Mm.w.d" (nothing: the fallback month and week, a
  // Sunday), then "/time" or 02:00. A single ',' before it is skipped.
  static bool read_rule(Cursor& at, Rule& rule, std::uint16_t fallback_month,
                        std::uint16_t fallback_week) {
    (void)at.take(',');
    const char first = at.peek();
    if (first == 'J' || is_digit(first)) {
      if (!read_day_number(at, rule)) return false;
    } else if (first == 'M') {
      if (!read_month_week_day(at, rule)) return false;
    } else if (first == '\0') {
      rule.form = DayForm::MonthWeekDay;
      rule.month = fallback_month;
      rule.week = fallback_week;
      rule.day = 0;
    } else {
      return false;
    }

    if (at.peek() != '\0' && at.peek() != '/' && at.peek() != ',') return false;
    if (!at.take('/')) {
      rule.time_seconds = 2 * 3600;
      return true;
    }
    if (at.peek() == '\0') return false;
    // Any number of hours either way, up to 65535: glibc neither limits nor clamps a
    // rule's time, and a time it cannot read at all is 02:00 (or -02:00 after a '-').
    const int sign = at.take('-') ? -1 : 1;
    std::array<std::uint16_t, 3> fields = {2, 0, 0};
    (void)scan_clock(at, fields);
    rule.time_seconds = sign * (fields[0] * 3600 + fields[1] * 60 + fields[2]);
    return true;
  }

  static bool read_day_number(Cursor& at, Rule& rule) {
    rule.form = at.take('J') ? DayForm::JulianDay : DayForm::DayOfYear;
    if (!is_digit(at.peek())) return false;
    const std::uint64_t day = read_decimal(at);
    if (day > 365 || (rule.form == DayForm::JulianDay && day == 0)) return false;
    rule.day = static_cast<std::uint16_t>(day);
    return true;
  }

  // "M%hu.%hu.%hu": each number is kept as soon as it is read, even if the rule then
  // fails.
  static bool read_month_week_day(Cursor& at, Rule& rule) {
    rule.form = DayForm::MonthWeekDay;
    at.advance();
    for (std::uint16_t* field : {&rule.month, &rule.week, &rule.day}) {
      if (field != &rule.month && !at.take('.')) return false;
      const std::optional<std::uint16_t> value = scan_short(at);
      if (!value) return false;
      *field = *value;
    }
    return rule.month >= 1 && rule.month <= 12 && rule.week >= 1 && rule.week <= 5 && rule.day <= 6;
  }
};

TimeZoneRules TimeZoneRules::from_tz(std::string_view value) {
  return TimeZoneRulesReader::read(value);
}

std::int64_t TimeZoneRules::change_of(const Rule& rule, std::int64_t offset_seconds,
                                      std::int64_t year) {
  const bool leap = is_leap(year);
  std::int64_t day = 0;  // of the year, from 0
  switch (rule.form) {
    case DayForm::JulianDay:
      day = rule.day - 1 + (rule.day >= 60 && leap ? 1 : 0);
      break;
    case DayForm::DayOfYear:
      day = rule.day;
      break;
    case DayForm::MonthWeekDay: {
      const std::int64_t entry = (leap ? kLeapRow : 0) + rule.month;
      const std::int64_t month_start = days_before_entry(entry - 1);
      // Negative where the entries run into the next row: the first such day then.
      const std::int64_t month_length = days_before_entry(entry) - month_start;
      // Zeller's congruence for the weekday of the month's first day, in C's truncating
      // arithmetic as glibc has it.
      const std::int64_t shifted_month = (rule.month + 9) % 12 + 1;
      const std::int64_t march_year = rule.month <= 2 ? year - 1 : year;
      const std::int64_t century = march_year / 100;
      const std::int64_t in_century = march_year % 100;
      std::int64_t first_weekday = ((26 * shifted_month - 2) / 10 + 1 + in_century +
                                    in_century / 4 + century / 4 - 2 * century) %
                                   7;
      if (first_weekday < 0) first_weekday += 7;
      std::int64_t in_month = rule.day - first_weekday;
      if (in_month < 0) in_month += 7;
      // Week 5, or any week past the month's end, is the last such day.
      for (std::uint16_t week = 1; week < rule.week && in_month + 7 < month_length; ++week) {
        in_month += 7;
      }
      day = month_start + in_month;
      break;
    }
  }
  return rules_year_start(year) + day * kSecondsPerDay - offset_seconds + rule.time_seconds;
}

TimeZoneRules::Changes TimeZoneRules::changes_in_year(std::int64_t year) const {
  return {change_of(start_, standard_offset_seconds_, year),
          change_of(end_, daylight_offset_seconds_, year)};
}

CalendarTime TimeZoneRules::to_local(std::int64_t seconds) const {
  seconds = std::clamp(seconds, -kInstantLimit, kInstantLimit);
  const Changes changes = changes_in_year(calendar_of(seconds).year);
  // Daylight time runs from start to end, or, where the end comes first in the year (the
  // southern hemisphere), from the start into the next year and again until the end.
  const bool daylight = changes.daylight_start > changes.daylight_end
                            ? seconds < changes.daylight_end || seconds >= changes.daylight_start
                            : seconds >= changes.daylight_start && seconds < changes.daylight_end;
  const Calendar local =
      calendar_of(seconds + (daylight ? daylight_offset_seconds_ : standard_offset_seconds_));
  return CalendarTime{static_cast<int>(local.year - 1900),
                      local.month,
                      local.day_of_month,
                      local.weekday,
                      local.hour,
                      local.minute,
                      local.second};
}

std::string effective_time_zone(const std::optional<std::string>& tz_value) {
  if (!tz_value || tz_value->empty()) return kDefaultTimeZone;
  if (tz_value->front() == ':') return *tz_value;
  const std::optional<std::size_t> rules_at = TimeZoneRules::from_tz(*tz_value).rules_missing_at();
  if (!rules_at) return *tz_value;
  // The rules go after the daylight offset: after a trailing ',' they would be a second
  // ',' and read as no rules at all.
  return tz_value->substr(0, *rules_at) + kDefaultDaylightRules;
}

}  // namespace quorlix
