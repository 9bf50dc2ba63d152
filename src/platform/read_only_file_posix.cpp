#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix_calls.h"
#include "platform/read_only_file.h"

namespace quorlix::platform {

namespace {

// A descriptor always fits the handle, so it comes back unchanged.
int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path, Kind kind, OpenError& error,
                                               WaitBudget* wait) {
  // The file is looked at before it is opened for reading: opening a device can act on
  // it (a watchdog arms, a tape rewinds, a serial line is claimed). A look through
  // O_PATH opens nothing but the name; then the reading open goes through that very
  // file, by its /proc name, so that no rename in between can put something else there.
  // Where there is no O_PATH or no /proc, the file is opened by name after the look, and
  // must be the file looked at. O_NONBLOCK keeps a FIFO without a writer from waiting
  // forever; it is cleared again below so that reads of a pipe wait as usual.
  constexpr int kReading = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (std::optional<NotRootOnly> found = not_root_only(path, RootUse::ReadFile)) {
    error = {OpenError::Reason::NotRootOnly, {}, std::move(found)};
    return std::nullopt;
  }
#ifdef O_PATH
  const int look = open_retrying(path.c_str(), O_PATH | O_CLOEXEC);
#else
  const int look = open_retrying(path.c_str(), kReading);
#endif
  if (look < 0) {
    error = {OpenError::Reason::System, last_system_error(), {}};
    return std::nullopt;
  }
  ReadOnlyFile looked(look, wait);
  struct stat status {};
  if (::fstat(look, &status) != 0) {
    error = {OpenError::Reason::System, last_system_error(), {}};
    return std::nullopt;
  }
  if (S_ISDIR(status.st_mode)) {
    error = {OpenError::Reason::Folder, {}, {}};
    return std::nullopt;
  }
  const bool pipe = S_ISFIFO(status.st_mode);
  if (!S_ISREG(status.st_mode) && (kind == Kind::RegularFile || !pipe)) {
    error = {OpenError::Reason::NotRegularFile, {}, {}};
    return std::nullopt;
  }
#ifdef O_PATH
  int fd = open_retrying(DescriptorName(look).c_str(), kReading);
  if (fd < 0 && errno == ENOENT) {
    fd = open_retrying(path.c_str(), kReading);
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != status.st_dev ||
                    opened.st_ino != status.st_ino)) {
      (void)posix_calls().close(fd);
      // Renamed away between the look and the open: as if it had not been there.
      errno = ENOENT;
      fd = -1;
    }
  }
  if (fd < 0) {
    error = {OpenError::Reason::System, last_system_error(), {}};
    return std::nullopt;
  }
  ReadOnlyFile file(fd, wait);
  looked.close();
#else
  ReadOnlyFile file = std::move(looked);
  const int fd = look;
#endif
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = {OpenError::Reason::System, last_system_error(), {}};
    return std::nullopt;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  // Only a hint: a host that ignores it reads the file all the same.
  if (!pipe) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return file;
}

std::optional<std::uint64_t> ReadOnlyFile::size() const {
  struct stat status {};
  if (handle_ == kNoHandle || ::fstat(descriptor(handle_), &status) != 0 || status.st_size < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

ReadResult ReadOnlyFile::read_some(std::optional<std::uint64_t> offset,
                                   std::span<char> buffer) const {
  if (handle_ == kNoHandle) return {ReadResult::Outcome::Failed, 0, SystemError{EBADF}};
  // An offset that off_t cannot hold lies past every file's end.
  if (offset && *offset > static_cast<std::uint64_t>(INT64_MAX))
    return {ReadResult::Outcome::End, 0, {}};
  for (;;) {
    const ssize_t got = offset
                            ? posix_calls().pread(descriptor(handle_), buffer.data(), buffer.size(),
                                                  static_cast<off_t>(*offset))
                            : posix_calls().read(descriptor(handle_), buffer.data(), buffer.size());
    if (got > 0) return {ReadResult::Outcome::Complete, static_cast<std::size_t>(got), {}};
    if (got == 0) return {ReadResult::Outcome::End, 0, {}};
    if (errno != EINTR) return {ReadResult::Outcome::Failed, 0, last_system_error()};
  }
}

void ReadOnlyFile::close_handle(std::intptr_t handle) {
  (void)posix_calls().close(descriptor(handle));
}

}  // namespace quorlix::platform
