#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_system.h"

namespace quorlix::platform {

bool make_folder(const std::string& path, SystemError& error) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  error = last_system_error();
  if (errno != EEXIST) return false;
  struct stat status {};
  // A link that leads nowhere, or into a folder this user may not enter: say that.
  if (::stat(path.c_str(), &status) != 0) {
    error = last_system_error();
    return false;
  }
  if (S_ISDIR(status.st_mode)) return true;
  // Something else holds the name: say so, not that it exists.
  error = SystemError{ENOTDIR};
  return false;
}

bool rename_to_new_name(const std::string& from, const std::string& to, SystemError& error) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    error = last_system_error();
    return false;
  }
#endif
  // Where the file system cannot rename without replacing, a hard link and an unlink never
  // replace what is at `to` either.
  if (::link(from.c_str(), to.c_str()) != 0) {
    error = last_system_error();
    return false;
  }
  if (::unlink(from.c_str()) != 0) {
    error = last_system_error();
    return false;
  }
  return true;
}

bool remove_file(const std::string& path, SystemError& error) {
  if (::unlink(path.c_str()) == 0) return true;
  error = last_system_error();
  return false;
}

}  // namespace quorlix::platform
