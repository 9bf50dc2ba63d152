/*
 * Builds the name of a temporary file and recognises such names again by taking the fields off the
 * front one by one. Writer and reader must agree on the field order, the dots and the number bases
 * (10, 10, 16), or leftover files would go unrecognised.
 */
#include "rules/temporary_name.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace quorlix {

namespace {

// The earlier releases' field before the process number.
constexpr std::size_t kOldFieldSize = 12;

bool is_hex_field(std::string_view field) {
  return field.size() == kOldFieldSize && std::ranges::all_of(field, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Reads a number in `base` up to the next dot of `rest`, and steps past that dot.
bool take_number(std::string_view& rest, int base) {
  const std::size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  std::uint64_t value = 0;
  const char* end = rest.data() + dot;
  const auto [stop, error] = std::from_chars(rest.data(), end, value, base);
  // Digits must fill the whole field: "12x" stops early and is refused, as is a value beyond 64
  // bits.
  if (error != std::errc() || stop != end) return false;
  rest.remove_prefix(dot + 1);
  return true;
}

bool is_temporary_name(std::string_view entry_name, std::string_view target_name) {
  std::string_view rest = entry_name;
  if (!rest.starts_with('.')) return false;
  rest.remove_prefix(1);
  // Matched whole, since the target may hold dots itself, as in ".a.txt.7.0.1f.tmp".
  if (!rest.starts_with(target_name)) return false;
  rest.remove_prefix(target_name.size());
  if (!rest.starts_with('.')) return false;
  rest.remove_prefix(1);
  // Four fields, or five in the earlier form.
  if (std::count(rest.begin(), rest.end(), '.') == 4) {
    // Five fields, as in "0123456789ab.7.0.1f.tmp": dropping the first leaves the newer form.
    const std::size_t dot = rest.find('.');
    if (!is_hex_field(rest.substr(0, dot))) return false;
    rest.remove_prefix(dot + 1);
  }
  return take_number(rest, 10) && take_number(rest, 10) && take_number(rest, 16) && rest == "tmp";
}

}  // namespace

std::string temporary_name(std::string_view target_name, std::uint64_t process_id, unsigned attempt,
                           std::int64_t made_at) {
  std::string name = ".";
  name.append(target_name).append(".");
  // Room for any 64-bit value: at most 20 decimal or 16 hex digits.
  std::array<char, 24> digits{};
  const auto append = [&](auto value, int base) {
    const auto [end, error] =
        std::to_chars(digits.data(), digits.data() + digits.size(), value, base);
    name.append(digits.data(), end).append(".");
  };
  append(process_id, 10);
  append(attempt, 10);
  // A time before 1970 is written as 0, not wrapped to a huge unsigned value.
  append(static_cast<std::uint64_t>(made_at < 0 ? 0 : made_at), 16);
  return name.append("tmp");
}

bool is_stale_temporary(std::string_view entry_name, std::string_view target_name,
                        std::chrono::seconds unwritten_for) {
  // Exactly twelve hours already counts as stale.
  return unwritten_for >= kTemporaryLeftAfter && is_temporary_name(entry_name, target_name);
}

}  // namespace quorlix
