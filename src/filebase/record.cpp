/*
 * Finds where a fixed-size field's text ends, copying nothing.
 */
#include "filebase/record.h"

#include <algorithm>

namespace quorlix {

// The result points into `field`, whose bytes must outlive it.
std::string_view terminated_field(std::span<const char> field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return std::string_view(field.data(), static_cast<std::size_t>(end - field.begin()));
}

}  // namespace quorlix
