#include <sys/stat.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/posix_calls.h"

namespace quorlix::platform {

bool make_folder(const std::string& path, SystemError& error,
                 std::optional<NotRootOnly>& not_root_only) {
  not_root_only = platform::not_root_only(path, RootUse::Folder);
  if (not_root_only) return false;
  if (posix_calls().mkdir(path.c_str(), 0777) != 0) {
    error = last_system_error();
    if (errno != EEXIST) return false;
    struct stat status {};
    // A link that leads nowhere, or into a folder this user may not enter: say that.
    if (::stat(path.c_str(), &status) != 0) {
      error = last_system_error();
      return false;
    }
    // Something else holds the name: say so, not that it exists.
    if (!S_ISDIR(status.st_mode)) {
      error = SystemError{ENOTDIR};
      return false;
    }
  }
  // Whoever could put the folder there first, between the look and the making.
  not_root_only = platform::not_root_only(path, RootUse::Folder);
  return !not_root_only;
}

bool rename_to_new_name(const std::string& from, const std::string& to, SystemError& error) {
  if (posix_calls().rename_new(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    error = last_system_error();
    return false;
  }
  // Where the file system cannot rename without replacing, a hard link and an unlink never
  // replace what is at `to` either.
  if (posix_calls().link(from.c_str(), to.c_str()) != 0 ||
      posix_calls().unlink(from.c_str()) != 0) {
    error = last_system_error();
    return false;
  }
  return true;
}

bool remove_file(const std::string& path, SystemError& error) {
  if (posix_calls().unlink(path.c_str()) == 0) return true;
  error = last_system_error();
  return false;
}

}  // namespace quorlix::platform
