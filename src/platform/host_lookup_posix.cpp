/*
 * Answers host lookups with getenv, readdir and getcwd, passing bytes through unconverted and
 * keeping no state between calls.
 */
#include <dirent.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/host_lookup.h"

namespace quorlix::platform {

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // A variable set to an empty string gives an empty value, not nothing.
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder,
                                                           SystemError* error) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    if (error != nullptr) *error = last_system_error();
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    // The name is copied here because the next readdir may overwrite the entry.
    if (name != "." && name != "..") names.emplace_back(name);
  }
  (void)::closedir(listing);
  return names;
}

std::optional<std::string> current_folder() {
  std::array<char, 4096> folder{};
  // A path that does not fit in 4096 bytes with its NUL makes getcwd fail.
  if (::getcwd(folder.data(), folder.size()) == nullptr) return std::nullopt;
  return std::string(folder.data());
}

bool is_absolute_path(std::string_view path) { return path.starts_with('/'); }

}  // namespace quorlix::platform
