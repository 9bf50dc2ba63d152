// The way is chosen once per file, from its first four windows: copied, in place,
// copied, in place, each way's figure the cheaper of its two. How the page cache holds the
// file decides it: a file in large folios is mapped a window in a few steps, one in folios
// of a page or two a page at a time, which costs more than the copy. Copying goes first so
// that on a file not yet in the page cache its read-ahead brings the window in before it
// is looked at in place, as it will for the rest of the file.
//
// Windows are aligned to their 2 MiB in the file: the size of a huge page on x86-64, and
// of a run of contiguous page-table entries on arm64 with 16 KiB or 64 KiB pages, so that
// where the page cache holds a window in one folio the map takes it in one step or a few.

#include "filebase/sequential_reader.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#ifdef _WIN32
// Windows never maps a file (platform/file_mapping.h): every piece is copied, untimed.
constexpr bool kMapsFiles = false;
#else
#include "platform/file_mapping.h"
constexpr bool kMapsFiles = true;
#endif

namespace quorlix {

namespace {

using Clock = std::chrono::steady_clock;

// Reads of 576 KiB, the fastest of the sizes measured on a large filebase in either state
// of the page cache.
constexpr std::size_t kBlockSize = std::size_t{576} << 10;

// Windows measured each way before the choice.
constexpr unsigned kProbeWindows = 2;

// Looking in place must cost at most this share of copying to be chosen: where the two
// come close, copying keeps the scan beside the plain read, whatever the page cache does
// later in the file.
constexpr double kInPlaceShare = 0.75;

// Static, like the rest of the program's large state: one look runs at a time.
alignas(64) std::array<char, kBlockSize> block;

}  // namespace

void SequentialReader::start_window(std::size_t unit) {
  const std::uint64_t aligned = (position_ / kWindowSize) * kWindowSize;
  // The window just ended, when it went wholly one way and was timed, is a figure of it.
  if (window_whole_ && window_nanoseconds_ > 0 && window_end_ > 0) {
    Figure& figure = way_ == Way::Copy ? copied_ : in_place_;
    const std::uint64_t bytes = window_end_ - window_start_;
    const double cost = static_cast<double>(window_nanoseconds_) / static_cast<double>(bytes);
    figure.cheapest = figure.windows == 0 ? cost : std::min(figure.cheapest, cost);
    ++figure.windows;
  }
  if (!chosen_ && copied_.windows >= kProbeWindows && in_place_.windows >= kProbeWindows) {
    chosen_ = true;
    choice_ = in_place_.cheapest <= kInPlaceShare * copied_.cheapest ? Way::InPlace : Way::Copy;
  }

  const std::uint64_t boundary = aligned + kWindowSize;
  window_start_ = position_;
  window_end_ = position_ + (boundary - position_ + unit - 1) / unit * unit;
  window_nanoseconds_ = 0;
  window_whole_ = true;
  if (!kMapsFiles) in_place_ruled_out_ = true;
  if (in_place_ruled_out_ || rule_ == Rule::Copy) {
    way_ = Way::Copy;
  } else if (rule_ == Rule::InPlace) {
    way_ = Way::InPlace;
  } else if (chosen_) {
    way_ = choice_;
  } else {
    way_ = copied_.windows <= in_place_.windows ? Way::Copy : Way::InPlace;
  }
}

SequentialReader::Look SequentialReader::look_at_next_piece(
    const platform::ReadOnlyFile& file, std::size_t unit, std::size_t max_size,
    void (*work)(std::span<const char>, void*), void* context) {
  if (position_ >= window_end_) start_window(unit);
  // Whole units, and never past the window, so that the way can change at its end.
  const std::uint64_t window_left = window_end_ - position_;
  const std::size_t most = max_size - max_size % unit;
  const bool timed = rule_ == Rule::Cheaper && !chosen_ && !in_place_ruled_out_;
  const Clock::time_point start = timed ? Clock::now() : Clock::time_point{};

  Look look = Look::End;
#ifndef _WIN32
  if (way_ == Way::InPlace && window_left <= most) {
    const std::optional<platform::FileMapping> mapping =
        platform::FileMapping::map(file, position_, static_cast<std::size_t>(window_left));
    auto look_in_place = [work, context](std::span<const char> bytes) { work(bytes, context); };
    if (mapping && mapping->read(look_in_place)) {
      position_ = window_end_;
      look = Look::Looked;
    } else if (mapping) {
      in_place_ruled_out_ = true;
      way_ = Way::Copy;
      window_whole_ = false;
      return Look::Discarded;
    }
  }
#endif
  if (look != Look::Looked) {
    // Not in place: the file does not hold the whole window yet, it cannot be mapped, or
    // the piece asked for is smaller than the window. The rest of the window is copied.
    if (way_ == Way::InPlace) {
      way_ = Way::Copy;
      window_whole_ = window_whole_ && position_ == window_start_;
    }
    look = copy(file, unit, std::min<std::uint64_t>(window_left, most), work, context);
  }
  if (timed && look == Look::Looked) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    window_nanoseconds_ += static_cast<std::uint64_t>(elapsed.count());
  }
  return look;
}

SequentialReader::Look SequentialReader::copy(const platform::ReadOnlyFile& file, std::size_t unit,
                                              std::uint64_t most,
                                              void (*work)(std::span<const char>, void*),
                                              void* context) {
  const auto wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(most, kBlockSize - kBlockSize % unit));
  const platform::ReadResult got =
      file.read_bytes_at(position_, std::span<char>(block.data(), wanted));
  // Part of a piece before a lock or a failure would do no good: the run cannot go on
  // past it.
  switch (got.outcome) {
    case platform::ReadResult::Outcome::Locked:
      return Look::Locked;
    case platform::ReadResult::Outcome::Failed:
      failure_ = got.error;
      return Look::Failed;
    case platform::ReadResult::Outcome::Complete:
    case platform::ReadResult::Outcome::End:
      break;
  }
  const std::size_t size = got.size - got.size % unit;
  if (size == 0) return Look::End;
  work(std::span<const char>(block.data(), size), context);
  position_ += size;
  return Look::Looked;
}

}  // namespace quorlix
