#pragma once
// The POSIX calls whose failure the program reports, as a table that tests replace to make
// the faults a host does not make on demand, as any user: a full disk or quota, no inode
// left, a read-only file system, no descriptor left, a disk that fails reads, a file system
// that refuses modes and owners. Every call of these goes through the table (POSIX builds
// only), and the open is tried again here when a signal interrupts it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace quorlix::platform {

// open(2) without its variadic mode, and rename without replacing (renameat2's
// RENAME_NOREPLACE: -1 with EINVAL or ENOSYS where the file system cannot).
int open_file(const char* path, int flags, mode_t mode);
int rename_no_replace(const char* from, const char* to);

// open() through the table, tried again while a signal interrupts it.
int open_retrying(const char* path, int flags, mode_t mode = 0);

// The name under /proc by which the open descriptor `fd` is opened again or read as a
// link (Linux): "/proc/self/fd/<fd>".
struct DescriptorName {
  explicit DescriptorName(int fd);
  const char* c_str() const { return text.data(); }
  std::array<char, 32> text{};
};

// Plain function pointers, not the C library's noexcept types, so that any function of the
// signature may stand in.
struct PosixCalls {
  int (*open)(const char* path, int flags, mode_t mode) = &open_file;
  int (*close)(int fd) = &::close;
  ssize_t (*read)(int fd, void* buffer, std::size_t size) = &::read;
  ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset) = &::pread;
  ssize_t (*write)(int fd, const void* bytes, std::size_t size) = &::write;
  int (*fsync)(int fd) = &::fsync;
  int (*ftruncate)(int fd, off_t size) = &::ftruncate;
  int (*fchmod)(int fd, mode_t mode) = &::fchmod;
  int (*fchown)(int fd, uid_t owner, gid_t group) = &::fchown;
  int (*rename)(const char* from, const char* to) = &std::rename;
  int (*rename_new)(const char* from, const char* to) = &rename_no_replace;
  int (*link)(const char* from, const char* to) = &::link;
  int (*unlink)(const char* path) = &::unlink;
  int (*mkdir)(const char* path, mode_t mode) = &::mkdir;
};

// The calls in use. A test may replace them and must put them back.
inline PosixCalls& posix_calls() {
  static PosixCalls calls;
  return calls;
}

inline int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = posix_calls().open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace quorlix::platform
