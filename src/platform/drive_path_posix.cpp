/*
 * Supplies the drive path lookup with folder names from readdir and variables from getenv.
 */
#include <dirent.h>

#include <cstdlib>

#include "platform/drive_path.h"
#include "platform/drive_path_host.h"

namespace quorlix::platform {

std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  // Nothing means the folder could not be opened; an empty folder gives an empty list.
  if (listing == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  (void)::closedir(listing);
  return names;
}

DrivePath translate_drive_path(std::string_view path) {
  return translate_drive_path(path, [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    // An unset variable gives nothing, while one set to nothing gives an empty string.
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
}

}  // namespace quorlix::platform
