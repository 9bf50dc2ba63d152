#include "filebase/exclusion_list.h"

#include <algorithm>

namespace quorlix {

bool ExclusionList::excludes(std::span<const char> id_code_field) const {
  for (std::size_t i = 0; i < count; ++i) {
    const std::array<char, kMaxExclusionIdLength + 1>& id = ids[i];
    // Equal as C strings: the same bytes up to and including the ID's NUL. No ID is
    // longer than 4 bytes, so no more than 5 bytes of the field are ever looked at.
    bool equal = true;
    for (std::size_t k = 0; k < id.size() && equal; ++k) {
      const char field_byte = k < id_code_field.size() ? id_code_field[k] : '\0';
      equal = field_byte == id[k];
      if (id[k] == '\0') break;
    }
    if (equal) return true;
  }
  return false;
}

bool fill_exclusion_list(std::span<const std::string_view> arguments, ExclusionList& list) {
  list = ExclusionList{};
  if (arguments.size() > kMaxExclusionIds) return false;
  for (const std::string_view argument : arguments) {
    if (argument.size() > kMaxExclusionIdLength) return false;
  }
  for (const std::string_view argument : arguments) {
    std::array<char, kMaxExclusionIdLength + 1>& id = list.ids[list.count++];
    std::transform(argument.begin(), argument.end(), id.begin(), [](char c) {
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
  }
  return true;
}

}  // namespace quorlix
