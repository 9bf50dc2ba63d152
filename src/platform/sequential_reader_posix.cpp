// POSIX: a window is looked at in place through a guarded memory mapping
// (platform/file_mapping_posix.h) when that has cost less than copying, and read into a
// buffer otherwise, in blocks.
//
// Windows are aligned to their 2 MiB in the file: the size of a huge page on x86-64, and
// of a run of contiguous page-table entries on arm64 with 16 KiB or 64 KiB pages, so that
// where the page cache holds a window in one folio the map takes it in one step or a few.
// Nothing here depends on the page size: every page size up to 2 MiB divides a window,
// and the mapping itself starts at whatever page boundary lies at or before the window's
// first record.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/file_mapping_posix.h"
#include "platform/sequential_reader.h"

namespace quorlix::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Reads of 576 KiB: measured a little faster than 128 KiB ones on a 1,000,000-record
// filebase in either state of the page cache, where 32 KiB and 64 KiB ones were slower.
constexpr std::size_t kBlockSize = std::size_t{576} << 10;

// Static, like the rest of the program's large state: one look runs at a time.
alignas(64) std::array<char, kBlockSize> block;

std::uint64_t nanoseconds_since(Clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  return static_cast<std::uint64_t>(elapsed.count());
}

}  // namespace

SequentialReader::Look SequentialReader::look_erased(const ReadOnlyFile& file, std::size_t unit,
                                                     std::size_t max_size,
                                                     void (*work)(std::span<const char>, void*),
                                                     void* context) {
  if (position_ >= window_end_) {
    const std::uint64_t boundary = (position_ / kWindowSize + 1) * kWindowSize;
    window_end_ = position_ + (boundary - position_ + unit - 1) / unit * unit;
    way_ = ways_.start_window();
  }
  // Whole units, and never past the window, so that the way can change at its end.
  const std::uint64_t window_left = window_end_ - position_;
  const std::size_t most = max_size - max_size % unit;

  if (way_ == CheaperWay::Way::InPlace && window_left <= most) {
    const Clock::time_point start = Clock::now();
    std::optional<FileMapping> mapping = FileMapping::map(static_cast<int>(file.handle_), position_,
                                                          static_cast<std::size_t>(window_left));
    if (mapping) {
      auto look = [work, context](std::span<const char> bytes) { work(bytes, context); };
      const bool whole = mapping->read(look);
      mapping.reset();  // the unmapping is part of the cost
      if (!whole) {
        ways_.rule_out_in_place();
        way_ = CheaperWay::Way::Copy;
        return Look::Discarded;
      }
      ways_.measured(CheaperWay::Way::InPlace, window_left, nanoseconds_since(start));
      position_ = window_end_;
      return Look::Looked;
    }
    // The file does not hold the whole window yet, or cannot be mapped: the rest of the
    // window is copied.
    way_ = CheaperWay::Way::Copy;
  }

  const Clock::time_point start = Clock::now();
  const auto wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>({window_left, most, kBlockSize - kBlockSize % unit}));
  const std::size_t got = file.read_at(position_, std::span<char>(block.data(), wanted));
  const std::size_t size = got - got % unit;
  if (size == 0) return Look::End;
  work(std::span<const char>(block.data(), size), context);
  if (copy_timed_) {
    ways_.measured(CheaperWay::Way::Copy, size, nanoseconds_since(start));
  }
  copy_timed_ = true;
  position_ += size;
  return Look::Looked;
}

}  // namespace quorlix::platform
