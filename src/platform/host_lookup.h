#pragma once
// What the host can be asked by name: an environment variable, the names in a folder, the
// current folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

namespace quorlix::platform {

// The value of the environment variable `name` as bytes; nothing when it is unset. On
// Windows the value is read as set and encoded in the OEM code page, and remembered so
// that a path that begins with it opens as set (platform/windows_names.h).
std::optional<std::string> environment_variable(const std::string& name);

// The names in `folder`, as bytes, without "." and ".."; nothing when it cannot be
// listed, with `error`, if given, saying why. On Windows the names are in the OEM code
// page, as DOS sees them.
std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder,
                                                           SystemError* error = nullptr);

// The current folder as bytes (the OEM code page on Windows); nothing when it cannot be
// told.
std::optional<std::string> current_folder();

// Whether `path` names the same file from every current folder: "/..." on POSIX hosts; a
// drive and a separator, or a UNC name, on Windows.
bool is_absolute_path(std::string_view path);

}  // namespace quorlix::platform
