#pragma once
// A file's bytes from start to end, handed over a piece at a time to be looked at where
// they lie: for a pass that needs a few bytes of every record of a large file, copying
// all of them out of the page cache can cost more than the pass itself. A piece is copied
// into the reader's own buffer or, where the host maps files, seen in place through the
// memory map, whichever the first windows of the file showed to cost less; nothing above
// this class knows which, and every way keeps the promise of look_at_next().

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "platform/read_only_file.h"

namespace quorlix {

class SequentialReader {
 public:
  enum class Look {
    Looked,     // `work` ran to its end over the next piece
    End,        // no whole unit is left: `work` did not run
    Discarded,  // the file shrank under the look: throw away what `work` produced
    // Another program kept the next bytes locked past the run's wait, which only a host
    // whose locks stop reads (Windows) gives: `work` did not run.
    Locked,
    Failed,  // the system refused the read (failure() says why): `work` did not run
  };

  // Cheaper is for use. The others fix the way, so that a test sees each one taken;
  // InPlace still copies where looking in place is not possible.
  enum class Rule { Cheaper, Copy, InPlace };

  // The largest unit the reader takes.
  static constexpr std::size_t kLargestUnit = std::size_t{64} << 10;

  // A piece never holds more units than start in kWindowSize bytes of the file, that is
  // ceil(kWindowSize / unit). A `max_size` that holds that many lets every piece be looked
  // at in place; a smaller one makes it copied.
  static constexpr std::size_t kWindowSize = std::size_t{2} << 20;

  // Starts at byte 0.
  explicit SequentialReader(Rule rule = Rule::Cheaper) : rule_(rule) {}

  // Why the last Failed look failed.
  platform::SystemError failure() const { return failure_; }

  // Calls `work(bytes)` once with the next piece of `file`, unless the result is End,
  // Locked or Failed. Pieces come in file order from byte 0, without gap or overlap, each
  // a whole number of `unit` bytes and at most `max_size`; the reader goes on to the end
  // of the file as it is at each look, so bytes appended meanwhile come too, once they
  // make a whole unit. A piece's bytes are the file's at some moment during the look: a
  // unit its writer changes meanwhile can be part old and part new. `work` may be stopped
  // at any instruction of a Discarded look, so it must only read the bytes and fill memory
  // that the caller throws away then: no allocation, no I/O, no lasting change to shared
  // state, no other look. No byte may be kept past the look. A Discarded look leaves the
  // position where it was, and no later look of the reader is Discarded, so a caller that
  // looks again always gets on. One look runs at a time in the process.
  //
  // `unit` is 1 to kLargestUnit and `max_size` at least `unit`, or the result is End;
  // `file` must be the same open file at every look of this reader.
  template <typename Work>
  Look look_at_next(const platform::ReadOnlyFile& file, std::size_t unit, std::size_t max_size,
                    Work& work) {
    static_assert(!std::is_const_v<Work>);
    if (unit == 0 || unit > kLargestUnit || max_size < unit) return Look::End;
    return look_at_next_piece(
        file, unit, max_size,
        [](std::span<const char> bytes, void* context) { (*static_cast<Work*>(context))(bytes); },
        &work);
  }

 private:
  enum class Way { Copy, InPlace };

  // look_at_next() with `work` as a plain function and its argument, so that the reader is
  // compiled once whatever the work.
  Look look_at_next_piece(const platform::ReadOnlyFile& file, std::size_t unit,
                          std::size_t max_size, void (*work)(std::span<const char>, void*),
                          void* context);
  void start_window(std::size_t unit);
  // Copies up to `most` bytes (whole units) into the reader's buffer and looks at them.
  Look copy(const platform::ReadOnlyFile& file, std::size_t unit, std::uint64_t most,
            void (*work)(std::span<const char>, void*), void* context);

  Rule rule_;
  std::uint64_t position_ = 0;
  // A window: the units that start in one kWindowSize-aligned span of the file, the last
  // one ending past it. Each goes one way, unless looking in place fails part-way.
  std::uint64_t window_start_ = 0;
  std::uint64_t window_end_ = 0;
  Way way_ = Way::Copy;
  // The probe of one way, until the choice is made.
  struct Figure {
    unsigned windows = 0;  // that went wholly this way
    double cheapest = 0;   // nanoseconds per byte, of the cheapest of them
  };
  Figure copied_;
  Figure in_place_;
  std::uint64_t window_nanoseconds_ = 0;
  bool window_whole_ = false;  // the window so far went the one way, from its start
  bool chosen_ = false;
  Way choice_ = Way::Copy;
  bool in_place_ruled_out_ = false;
  platform::SystemError failure_;
};

}  // namespace quorlix
