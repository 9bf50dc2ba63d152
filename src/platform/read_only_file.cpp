#include "platform/read_only_file.h"

#include <utility>

namespace quorlix::platform {

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      stopped_by_lock_(std::exchange(other.stopped_by_lock_, false)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    stopped_by_lock_ = std::exchange(other.stopped_by_lock_, false);
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

// Not const, though only the handle is used: it moves the file's position.
// NOLINTNEXTLINE(readability-make-member-function-const)
std::size_t ReadOnlyFile::read(std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::size_t got = read_some(std::nullopt, buffer.subspan(filled));
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

std::size_t ReadOnlyFile::read_at(std::uint64_t offset, std::span<char> buffer) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::size_t got = read_some(offset + filled, buffer.subspan(filled));
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

}  // namespace quorlix::platform
