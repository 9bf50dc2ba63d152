#include "platform/local_time.h"

#include <cctype>
#include <string_view>

namespace quorlix::platform {

namespace {

// A zone name: three or more letters, or anything but '>' between '<' and '>'.
bool skip_zone_name(std::string_view& rest) {
  std::size_t length = 0;
  if (!rest.empty() && rest.front() == '<') {
    const std::size_t close = rest.find('>');
    if (close == std::string_view::npos || close < 4) return false;
    length = close + 1;
  } else {
    while (length < rest.size() && std::isalpha(static_cast<unsigned char>(rest[length]))) {
      ++length;
    }
    if (length < 3) return false;
  }
  rest.remove_prefix(length);
  return true;
}

// An offset: an optional sign, then hh[:mm[:ss]].
bool skip_offset(std::string_view& rest, bool required) {
  std::string_view probe = rest;
  if (!probe.empty() && (probe.front() == '+' || probe.front() == '-')) probe.remove_prefix(1);
  for (int field = 0; field < 3; ++field) {
    if (field > 0) {
      if (probe.empty() || probe.front() != ':') break;
      probe.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < probe.size() && digits < 2 &&
           std::isdigit(static_cast<unsigned char>(probe[digits]))) {
      ++digits;
    }
    if (digits == 0) return field == 0 ? !required : false;
    probe.remove_prefix(digits);
  }
  rest = probe;
  return true;
}

// True for "std offset dst [offset]" with nothing after: a daylight zone without rules.
bool names_daylight_zone_without_rules(std::string_view tz) {
  std::string_view rest = tz;
  if (!skip_zone_name(rest) || !skip_offset(rest, true)) return false;
  if (rest.empty() || !skip_zone_name(rest) || !skip_offset(rest, false)) return false;
  return rest.empty();
}

}  // namespace

std::string effective_time_zone(const std::optional<std::string>& tz_value) {
  if (!tz_value || tz_value->empty()) return kDefaultTimeZone;
  if (names_daylight_zone_without_rules(*tz_value)) return *tz_value + kDefaultDaylightRules;
  return *tz_value;
}

}  // namespace quorlix::platform
