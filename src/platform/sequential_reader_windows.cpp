// Windows: every piece is read into a buffer, in blocks. Nothing is mapped: while a view
// of a file is mapped, the BBS's own SetEndOfFile on that file fails with
// ERROR_USER_MAPPED_FILE, so a mapping would take from the BBS the right to shorten its
// filebase while the scan runs. A look is therefore never Discarded.

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/sequential_reader.h"

namespace quorlix::platform {

namespace {

// As on POSIX hosts, where reads of this size were measured fastest.
constexpr std::size_t kBlockSize = std::size_t{576} << 10;

// Static, like the rest of the program's large state: one look runs at a time.
alignas(64) std::array<char, kBlockSize> block;

}  // namespace

SequentialReader::Look SequentialReader::look_erased(const ReadOnlyFile& file, std::size_t unit,
                                                     std::size_t max_size,
                                                     void (*work)(std::span<const char>, void*),
                                                     void* context) {
  const std::size_t wanted = std::min(max_size - max_size % unit, kBlockSize - kBlockSize % unit);
  const std::size_t got = file.read_at(position_, std::span<char>(block.data(), wanted));
  // Part of a piece before a lock would do no good: the run cannot go on past it.
  if (file.stopped_by_lock()) return Look::Unreadable;
  const std::size_t size = got - got % unit;
  if (size == 0) return Look::End;
  work(std::span<const char>(block.data(), size), context);
  position_ += size;
  return Look::Looked;
}

}  // namespace quorlix::platform
