#include "rules/temporary_name.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace quorlix {

namespace {

constexpr std::chrono::hours kAbandonedAfter{1};

// FNV-1a, 64 bits, written out so that every build (Linux, arm64, Windows, any standard
// library) gives one space the same tag. Not a secret: it only keeps the identifiers it
// is fed out of a shared folder's listing.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325U;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3U;
  }
  return hash;
}

bool is_space_tag(std::string_view field) {
  return field.size() == kSpaceTagSize && std::ranges::all_of(field, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Reads a number in `base` up to the next dot of `rest`, and steps past that dot.
template <typename Number>
bool take_number(std::string_view& rest, Number& value, int base) {
  const std::size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  const char* end = rest.data() + dot;
  const auto [stop, error] = std::from_chars(rest.data(), end, value, base);
  if (error != std::errc() || stop != end) return false;
  rest.remove_prefix(dot + 1);
  return true;
}

struct ParsedName {
  std::string_view space;  // empty in a name without the field
  std::uint64_t process_id = 0;
};

std::optional<ParsedName> parse(std::string_view entry_name, std::string_view target_name) {
  std::string_view rest = entry_name;
  if (!rest.starts_with('.')) return std::nullopt;
  rest.remove_prefix(1);
  if (!rest.starts_with(target_name)) return std::nullopt;
  rest.remove_prefix(target_name.size());
  if (!rest.starts_with('.')) return std::nullopt;
  rest.remove_prefix(1);

  // Five fields with a space, four without.
  ParsedName parsed;
  if (std::count(rest.begin(), rest.end(), '.') == 4) {
    const std::size_t dot = rest.find('.');
    if (!is_space_tag(rest.substr(0, dot))) return std::nullopt;
    parsed.space = rest.substr(0, dot);
    rest.remove_prefix(dot + 1);
  }
  unsigned attempt = 0;
  std::uint64_t made_at = 0;
  if (!take_number(rest, parsed.process_id, 10) || !take_number(rest, attempt, 10) ||
      !take_number(rest, made_at, 16)) {
    return std::nullopt;
  }
  // ".old" only ever ends a name without a space.
  if (rest != "tmp" && (rest != "old" || !parsed.space.empty())) return std::nullopt;
  return parsed;
}

}  // namespace

std::string process_space_tag(std::string_view identity) {
  if (identity.empty()) return {};
  // Prefixed, so that the tag is not the plain hash of a machine's identifier that
  // another program might publish.
  const std::uint64_t hash = fnv1a(std::string("quorlix process space\n").append(identity));
  std::array<char, 17> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                          hash >> (64 - 4 * kSpaceTagSize), 16);
  std::string tag(kSpaceTagSize - static_cast<std::size_t>(end - digits.data()), '0');
  return tag.append(digits.data(), end);
}

std::string temporary_name(std::string_view target_name, std::string_view space,
                           std::uint64_t process_id, unsigned attempt, std::int64_t made_at) {
  std::string name = ".";
  name.append(target_name).append(".");
  if (!space.empty()) name.append(space).append(".");
  std::array<char, 24> digits{};
  const auto append = [&](auto value, int base) {
    const auto [end, error] =
        std::to_chars(digits.data(), digits.data() + digits.size(), value, base);
    name.append(digits.data(), end).append(".");
  };
  append(process_id, 10);
  append(attempt, 10);
  append(static_cast<std::uint64_t>(made_at < 0 ? 0 : made_at), 16);
  return name.append("tmp");
}

bool is_stale_temporary(std::string_view entry_name, std::string_view target_name,
                        std::string_view our_space, std::chrono::seconds unwritten_for,
                        bool (*process_running)(std::uint64_t process_id)) {
  const std::optional<ParsedName> parsed = parse(entry_name, target_name);
  if (!parsed) return false;
  if (unwritten_for >= kAbandonedAfter) return true;
  return !parsed->space.empty() && parsed->space == our_space &&
         !process_running(parsed->process_id);
}

}  // namespace quorlix
