#pragma once
// The POSIX calls that tests stand in for (POSIX builds only): faults the hosts the suite
// runs on do not make on demand. A bulletin's temporary file is made without a name and
// linked in just before the rename, and a file system that refuses such files, or a host
// where one cannot be linked in, each have a way around. A disk that fails reads, and a
// file system that keeps no Unix modes, must be reported or worked around.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace quorlix::platform {

inline int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

}  // namespace quorlix::platform

namespace quorlix::platform {

// Creates a file without a name, open for reading and writing, in `folder`: its
// descriptor, or -1 with errno set.
int create_unnamed_file(const std::string& folder);

// Gives the unnamed file `fd` the name `path`. False with errno set; EEXIST when that
// name is taken.
bool link_unnamed_file(int fd, const std::string& path);

struct PosixCalls {
  decltype(&open_file) open = &open_file;
  decltype(&::close) close = &::close;
  decltype(&create_unnamed_file) create_unnamed = &create_unnamed_file;
  decltype(&link_unnamed_file) link_unnamed = &link_unnamed_file;
  decltype(&::read) read = &::read;
  decltype(&::pread) pread = &::pread;
  decltype(&::fchmod) fchmod = &::fchmod;
  decltype(&::fchown) fchown = &::fchown;
};

// The calls in use. A test may replace them and must put them back.
inline PosixCalls& posix_calls() {
  static PosixCalls calls;
  return calls;
}

}  // namespace quorlix::platform
