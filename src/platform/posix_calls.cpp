/*
 * Wraps open and the non-replacing rename as plain functions for the call table.
 */
#include "platform/posix_calls.h"

#include <cerrno>

namespace quorlix::platform {

int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

DescriptorName::DescriptorName(int fd) {
  (void)std::snprintf(text.data(), text.size(), "/proc/self/fd/%d", fd);
}

int rename_no_replace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  (void)from;
  (void)to;
  // Without the flag, ENOSYS sends rename_to_new_name to its hard link and unlink.
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace quorlix::platform
