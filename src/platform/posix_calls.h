#pragma once
// The POSIX calls whose failure the program reports, as a table that tests replace to make
// the faults a host does not make on demand, as any user: a full disk or quota, no inode
// left, a read-only file system, no descriptor left, a disk that fails reads, a file system
// that refuses modes and owners. Every call of these goes through the table (POSIX builds
// only); EINTR is retried by the callers.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace quorlix::platform {

// open(2) without its variadic mode, and rename without replacing (renameat2's
// RENAME_NOREPLACE: -1 with EINVAL or ENOSYS where the file system cannot).
int open_file(const char* path, int flags, mode_t mode);
int rename_no_replace(const char* from, const char* to);

struct PosixCalls {
  decltype(&open_file) open = &open_file;
  decltype(&::close) close = &::close;
  decltype(&::read) read = &::read;
  decltype(&::pread) pread = &::pread;
  decltype(&::write) write = &::write;
  decltype(&::fsync) fsync = &::fsync;
  decltype(&::ftruncate) ftruncate = &::ftruncate;
  decltype(&::fchmod) fchmod = &::fchmod;
  decltype(&::fchown) fchown = &::fchown;
  decltype(&std::rename) rename = &std::rename;
  decltype(&rename_no_replace) rename_new = &rename_no_replace;
  decltype(&::link) link = &::link;
  decltype(&::unlink) unlink = &::unlink;
  decltype(&::mkdir) mkdir = &::mkdir;
};

// The calls in use. A test may replace them and must put them back.
inline PosixCalls& posix_calls() {
  static PosixCalls calls;
  return calls;
}

}  // namespace quorlix::platform
