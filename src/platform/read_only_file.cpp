/*
 * Passes the host's handle between objects so that one of them closes it, and gathers the host's
 * partial reads into a full buffer for both public reads.
 */
#include "platform/read_only_file.h"

#include <utility>

namespace quorlix::platform {

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), wait_(other.wait_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  // Moving a file onto itself would otherwise close it.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    wait_ = other.wait_;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

void ReadOnlyFile::close() {
  // The member is cleared before the close, so a later close() or the destructor does nothing.
  if (handle_ != kNoHandle) close_handle(std::exchange(handle_, kNoHandle));
}

ReadResult ReadOnlyFile::fill(std::optional<std::uint64_t> offset, std::span<char> buffer) const {
  std::size_t filled = 0;
  // An empty buffer is Complete at once, even after close().
  while (filled < buffer.size()) {
    const std::optional<std::uint64_t> at =
        offset ? std::optional<std::uint64_t>(*offset + filled) : std::nullopt;
    ReadResult some = read_some(at, buffer.subspan(filled));
    if (some.outcome != ReadResult::Outcome::Complete) {
      // The read that stopped the loop gave 0 bytes itself: a file ending after 300 of 512 reports
      // End with 300.
      some.size = filled;
      return some;
    }
    filled += some.size;
  }
  return {ReadResult::Outcome::Complete, filled, {}};
}

// Not const, though only the handle is used: it moves the file's position.
// NOLINTNEXTLINE(readability-make-member-function-const)
ReadResult ReadOnlyFile::read(std::span<char> buffer) { return fill(std::nullopt, buffer); }

ReadResult ReadOnlyFile::read_bytes_at(std::uint64_t offset, std::span<char> buffer) const {
  return fill(offset, buffer);
}

}  // namespace quorlix::platform
