#pragma once
// The POSIX calls that tests stand in for (POSIX builds only).
//
// A bulletin's temporary file is made without a name and linked in just before the
// rename. A file system that refuses such files, and a host where one cannot be linked
// in (no /proc, no privilege to link by descriptor), each have a way around; the hosts
// the suite runs on have neither fault, so tests reach those ways by standing in for the
// two calls here.

#include <string>

namespace quorlix::platform {

// Creates a file without a name, open for reading and writing, in `folder`: its
// descriptor, or -1 with errno set.
int create_unnamed_file(const std::string& folder);

// Gives the unnamed file `fd` the name `path`. False with errno set; EEXIST when that
// name is taken.
bool link_unnamed_file(int fd, const std::string& path);

struct PosixCalls {
  decltype(&create_unnamed_file) create_unnamed = &create_unnamed_file;
  decltype(&link_unnamed_file) link_unnamed = &link_unnamed_file;
};

// The calls in use. A test may replace them and must put them back.
inline PosixCalls& posix_calls() {
  static PosixCalls calls;
  return calls;
}

}  // namespace quorlix::platform
