#include "platform/replacement_file.h"

#include <array>
#include <charconv>
#include <utility>

namespace quorlix::platform {

namespace {

constexpr std::chrono::hours kAbandonedAfter{1};

// Reads a number in `base` up to the next dot of `rest`, and steps past that dot.
template <typename Number>
bool take_field(std::string_view& rest, Number& value, int base) {
  const std::size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  const char* end = rest.data() + dot;
  const auto [stop, error] = std::from_chars(rest.data(), end, value, base);
  if (error != std::errc() || stop != end) return false;
  rest.remove_prefix(dot + 1);
  return true;
}

}  // namespace

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : file_(std::exchange(other.file_, -1)),
      failed_(other.failed_),
      in_place_(other.in_place_),
      unnamed_(other.unnamed_),
      target_path_(std::move(other.target_path_)),
      temporary_path_(std::move(other.temporary_path_)),
      error_(std::move(other.error_)),
      written_in_place_(std::move(other.written_in_place_)) {
  other.temporary_path_.clear();
}

ReplacementFile::~ReplacementFile() { abandon(); }

std::string temporary_name(std::string_view target_name, std::uint64_t process_id, unsigned attempt,
                           std::int64_t made_at) {
  std::string name = ".";
  name.append(target_name).append(".");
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
                        std::chrono::seconds unwritten_for,
                        bool (*process_running)(std::uint64_t process_id)) {
  std::string_view rest = entry_name;
  if (!rest.starts_with('.')) return false;
  rest.remove_prefix(1);
  if (!rest.starts_with(target_name)) return false;
  rest.remove_prefix(target_name.size());
  if (!rest.starts_with('.')) return false;
  rest.remove_prefix(1);
  std::uint64_t process_id = 0;
  unsigned attempt = 0;
  std::uint64_t made_at = 0;
  if (!take_field(rest, process_id, 10) || !take_field(rest, attempt, 10) ||
      !take_field(rest, made_at, 16)) {
    return false;
  }
  // ".old" is the name earlier versions gave the old bulletin for a moment on Windows.
  if (rest != "tmp" && rest != "old") return false;
  return unwritten_for >= kAbandonedAfter || !process_running(process_id);
}

}  // namespace quorlix::platform
