#include <windows.h>

#include "platform/file_system.h"
#include "platform/windows_calls.h"
#include "platform/windows_names.h"

namespace quorlix::platform {

bool make_folder(const std::string& path, SystemError& error,
                 std::optional<NotRootOnly>& /*not_root_only*/) {
  const std::wstring name = windows_path(path);
  if (windows_calls().create_directory(name.c_str(), nullptr)) return true;
  error = last_system_error();
  if (error.code != ERROR_ALREADY_EXISTS) return false;
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  // A link that leads nowhere, or into a folder this user may not enter: say that.
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = last_system_error();
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  // Something else holds the name: say so, not that it exists.
  error = SystemError{ERROR_DIRECTORY};
  return false;
}

bool rename_to_new_name(const std::string& from, const std::string& to, SystemError& error) {
  // Without MOVEFILE_REPLACE_EXISTING it fails where `to` exists.
  if (windows_calls().move_file(windows_path(from).c_str(), windows_path(to).c_str(), 0)) {
    return true;
  }
  error = last_system_error();
  return false;
}

bool remove_file(const std::string& path, SystemError& error) {
  if (windows_calls().delete_file(windows_path(path).c_str())) return true;
  error = last_system_error();
  return false;
}

}  // namespace quorlix::platform
