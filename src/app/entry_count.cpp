#include "app/entry_count.h"

#include "filebase/rank_table.h"

namespace quorlix {

std::optional<EntryCount> parse_entry_count(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';

  // Saturates just above the largest accepted value, so any length of digits is judged.
  std::uint32_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
    if (value > kMaxEntryCount) value = kMaxEntryCount + 1;
  }
  if (negative || value < 1 || value > kMaxEntryCount) return std::nullopt;
  return EntryCount{static_cast<std::uint16_t>(value), at < text.size()};
}

}  // namespace quorlix
