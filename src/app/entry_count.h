#pragma once
// The number of files to list, from the command line.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorlix {

struct EntryCount {
  std::uint16_t value = 0;
  // Characters followed the digits and were ignored ("1e3" read as 1, "20abc" as 20).
  bool text_ignored = false;
};

// Reads `text` as a decimal number the way the C library's atoi-style conversion does:
// white space skipped, one optional sign, digits up to the first other byte, the rest
// ignored, no digits reading as 0. Unlike that conversion it judges the whole number
// written, however many digits it has, so 99999999999 is too large rather than whatever
// an overflow makes of it. Nothing unless the value is 1 to 5000.
std::optional<EntryCount> parse_entry_count(std::string_view text);

}  // namespace quorlix
