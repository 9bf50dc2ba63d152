#pragma once
// What the drive path lookup needs of the host: a folder's names and the environment.

#include <optional>
#include <string>
#include <vector>

namespace quorlix::platform {

// The names in `folder`, as bytes, without "." and ".."; nothing when it cannot be
// listed. On Windows the names are in the OEM code page, as DOS sees them.
std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder);

}  // namespace quorlix::platform
