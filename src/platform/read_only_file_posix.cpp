#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/read_only_file.h"

namespace quorlix::platform {

namespace {

// A descriptor always fits the handle, so it comes back unchanged.
int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path, Kind kind) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting forever; it is
  // cleared again below so that reads of a pipe wait for their data as usual.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  ReadOnlyFile file(fd);

  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) return std::nullopt;
  if (kind == Kind::RegularFile && !S_ISREG(status.st_mode)) return std::nullopt;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
  return file;
}

std::optional<std::uint64_t> ReadOnlyFile::size() const {
  struct stat status {};
  if (handle_ == kNoHandle || ::fstat(descriptor(handle_), &status) != 0 || status.st_size < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

std::size_t ReadOnlyFile::read_some(std::optional<std::uint64_t> offset,
                                    std::span<char> buffer) const {
  if (handle_ == kNoHandle) return 0;
  // An offset that off_t cannot hold lies past every file's end.
  if (offset && *offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  for (;;) {
    const ssize_t got = offset ? ::pread(descriptor(handle_), buffer.data(), buffer.size(),
                                         static_cast<off_t>(*offset))
                               : ::read(descriptor(handle_), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

void ReadOnlyFile::advise_sequential() const {
#ifdef POSIX_FADV_SEQUENTIAL
  if (handle_ != kNoHandle) (void)::posix_fadvise(descriptor(handle_), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

void ReadOnlyFile::close() {
  if (handle_ != kNoHandle) {
    // Nothing was written, so a failing close loses nothing.
    (void)::close(descriptor(std::exchange(handle_, kNoHandle)));
  }
}

}  // namespace quorlix::platform
