#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_calls.h"
#include "platform/read_only_file.h"

namespace quorlix::platform {

namespace {

// A descriptor always fits the handle, so it comes back unchanged.
int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path, Kind kind,
                                               OpenError& error) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting forever; it is
  // cleared again below so that reads of a pipe wait for their data as usual.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = {OpenError::Reason::System, last_system_error()};
    return std::nullopt;
  }
  ReadOnlyFile file(fd);

  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    error = {OpenError::Reason::System, last_system_error()};
    return std::nullopt;
  }
  if (S_ISDIR(status.st_mode)) {
    error = {OpenError::Reason::Folder, {}};
    return std::nullopt;
  }
  const bool pipe = S_ISFIFO(status.st_mode);
  if (!S_ISREG(status.st_mode) && (kind == Kind::RegularFile || !pipe)) {
    error = {OpenError::Reason::NotRegularFile, {}};
    return std::nullopt;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = {OpenError::Reason::System, last_system_error()};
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

void ReadOnlyFile::close_handle(std::intptr_t handle) { (void)::close(descriptor(handle)); }

}  // namespace quorlix::platform
