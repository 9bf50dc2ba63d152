// Fuzz target: the time zone from "TZ" and the dates the bulletins print under it.
//
// The input is the value of "TZ" up to the first NUL (none: "TZ" is unset), then
// timestamps of four bytes each, little-endian. The zone must be the value itself, the
// value with the default daylight rules after its daylight offset, or the default zone
// when the value is empty, and it must never leave the rules to the host's "posixrules"
// file; and under whatever zone the C library makes of it, every timestamp must convert
// to calendar fields in range, a 25-character time stamp and an 8-character date.
//
// Then the program's own evaluator, which hosts without glibc use, must give the very
// fields glibc gives for the zone and for the value as it is, with glibc pointed at an
// empty zone folder: there it finds neither a file of the value's name nor the
// "posixrules" file it would read for a daylight name without rules, as on such a host.
//
// A "/" in the value is read as ".", so that the C library never opens a file the
// fuzzer names: the zone files it may read are those of the system's zone database.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/bulletin_writer.h"
#include "config/bbs_settings.h"
#include "fuzz_support.h"
#include "platform/local_time.h"
#include "rules/time_zone_rules.h"

namespace {

using quorlix::fuzz::require;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void check_time(std::int64_t seconds, const quorlix::platform::LocalTime& local_time) {
  const quorlix::CalendarTime time = local_time.of(seconds);
  require(time.month >= 0 && time.month <= 11, "month out of range");
  require(time.day_of_month >= 1 && time.day_of_month <= 31, "day out of range");
  require(time.weekday >= 0 && time.weekday <= 6, "weekday out of range");
  require(time.hour >= 0 && time.hour <= 23, "hour out of range");
  require(time.minute >= 0 && time.minute <= 59, "minute out of range");
  require(time.second >= 0 && time.second <= 60, "second out of range");
  // Unsigned 32-bit times span 1970 to 2106; a zone moves them by a day at most.
  require(time.year_since_1900 >= 69 && time.year_since_1900 <= 206, "year out of range");

  const std::string stamp = quorlix::time_stamp(time);
  require(stamp.size() == 25 && stamp.back() == '\n', "time stamp not 25 characters");
  require(stamp[3] == ' ' && stamp[7] == ' ' && stamp[10] == ' ' && stamp[13] == ':' &&
              stamp[16] == ':' && stamp[19] == ' ',
          "time stamp out of its columns");
  for (const quorlix::DateOrder order :
       {quorlix::DateOrder::MonthFirst, quorlix::DateOrder::DayFirst}) {
    const std::string date = quorlix::download_date(time, order);
    require(date.size() == 8 && date[2] == '/' && date[5] == '/', "date not dd/dd/dd");
    for (const std::size_t i : {0U, 1U, 3U, 4U, 6U, 7U}) {
      require(is_digit(date[i]), "date with a non-digit");
    }
  }
}

// What only the GNU C library can be checked against; on Windows the program's local
// time is the evaluator itself.
#ifndef _WIN32
// TZDIR as the fuzzer found it, put back after each comparison.
const std::optional<std::string>& system_zone_folder() {
  static const std::optional<std::string> folder = []() -> std::optional<std::string> {
    const char* dir = std::getenv("TZDIR");
    return dir ? std::optional<std::string>(dir) : std::nullopt;
  }();
  return folder;
}

// Makes the C library read `zone` (nothing: "TZ" unset) afresh with the zone files of
// `zone_folder` (nothing: the system's). glibc reads "TZ" again only when it changed,
// whatever TZDIR says, so unsetting it in between forces the new reading.
void use_c_library_zone(const char* zone, const std::optional<std::string>& zone_folder) {
  if (zone_folder) {
    ::setenv("TZDIR", zone_folder->c_str(), 1);
  } else {
    ::unsetenv("TZDIR");
  }
  ::unsetenv("TZ");
  ::tzset();
  if (zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
}

void check_evaluator(const std::string& zone, const std::vector<std::int64_t>& seconds) {
  const auto evaluator = quorlix::TimeZoneRules::from_tz(zone);
  // Where glibc reads past its own month table there is nothing to agree with.
  if (!evaluator.follows_c_library()) return;
  // A POSIX host's local time is the C library's, under whatever zone it reads last.
  const quorlix::platform::LocalTime c_library = quorlix::platform::LocalTime::from_environment();
  // Nothing is ever written to this target's scratch folder: it has no zone files.
  use_c_library_zone(zone.c_str(), quorlix::fuzz::scratch_directory());
  for (const std::int64_t when : seconds) {
    const quorlix::CalendarTime expected = c_library.of(when);
    const quorlix::CalendarTime actual = evaluator.to_local(when);
    require(expected.year_since_1900 == actual.year_since_1900 && expected.month == actual.month &&
                expected.day_of_month == actual.day_of_month &&
                expected.weekday == actual.weekday && expected.hour == actual.hour &&
                expected.minute == actual.minute && expected.second == actual.second,
            "the evaluator and the C library disagree");
  }
}

void check_against_c_library(const std::string& zone, const std::optional<std::string>& tz,
                             const std::vector<std::int64_t>& seconds) {
  (void)system_zone_folder();  // before anything sets TZDIR
  // The POSIX side hands the C library its zone through TZ itself.
  const char* in_use = std::getenv("TZ");
  require(in_use != nullptr && zone == in_use, "the zone in use is not the effective zone");
  check_evaluator(zone, seconds);
  if (tz && *tz != zone) check_evaluator(*tz, seconds);
  use_c_library_zone(nullptr, system_zone_folder());
}
#else
void check_against_c_library(const std::string& /*zone*/, const std::optional<std::string>& /*tz*/,
                             const std::vector<std::int64_t>& /*seconds*/) {}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quorlix::fuzz::as_chars({data, size});
  const std::size_t split = input.find('\0');
  std::optional<std::string> tz;
  std::string_view times;
  if (split != std::string_view::npos) {
    tz = std::string(input.substr(0, split));
    for (char& c : *tz) {
      if (c == '/') c = '.';
    }
    times = input.substr(split + 1);
  }

  const std::string zone = quorlix::effective_time_zone(tz);
  if (!tz || tz->empty()) {
    require(zone == quorlix::kDefaultTimeZone, "no TZ without the default zone");
  } else {
    // The default rules go after the daylight offset, in place of a trailing ','.
    const std::string_view rules = quorlix::kDefaultDaylightRules;
    const std::string kept =
        zone.ends_with(rules) ? zone.substr(0, zone.size() - rules.size()) : std::string();
    const bool with_default_rules = zone.ends_with(rules) && (*tz == kept || *tz == kept + ",");
    require(zone == *tz || with_default_rules,
            "zone neither the TZ value nor the value with the default rules");
  }
  require(zone.starts_with(':') || !quorlix::TimeZoneRules::from_tz(zone).rules_missing_at(),
          "the zone leaves its rules to the host");

  quorlix::fuzz::set_environment("TZ", tz);
  const quorlix::platform::LocalTime local_time = quorlix::platform::LocalTime::from_environment();

  std::vector<std::int64_t> seconds;
  for (std::size_t at = 0; at + 4 <= times.size() && seconds.size() < 64; at += 4) {
    auto b = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(times[at + i]));
    };
    seconds.push_back(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
  }
  if (seconds.empty()) seconds = {0, 800'000'000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (const std::int64_t when : seconds) check_time(when, local_time);
  check_against_c_library(zone, tz, seconds);
  return 0;
}
