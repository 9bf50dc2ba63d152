#pragma once
// The ID codes whose files are never ranked, as given on the command line.
//
// IDs are stored upper-cased (a to z only), and a record's ID code is compared with them
// byte for byte, case and all: an ID code with a lower-case letter is never excluded.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace quorlix {

inline constexpr std::size_t kMaxExclusionIds = 20;
inline constexpr std::size_t kMaxExclusionIdLength = 4;

struct ExclusionList {
  // Each slot holds an ID and its NUL.
  std::array<std::array<char, kMaxExclusionIdLength + 1>, kMaxExclusionIds> ids{};
  std::size_t count = 0;

  // True when `id_code_field`, a NUL-terminated field, holds exactly one of the IDs.
  bool excludes(std::span<const char> id_code_field) const;
};

// Fills `list` from the ID arguments, in order. False, with `list` left empty, when there
// are more than 20 or one is longer than 4 bytes: cutting one would exclude other files.
bool fill_exclusion_list(std::span<const std::string_view> arguments, ExclusionList& list);

}  // namespace quorlix
