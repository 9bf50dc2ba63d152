#pragma once
// A file's bytes from start to end, handed over a piece at a time to be looked at where
// they lie: for a pass that needs a few bytes of every record of a large file, copying
// all of them out of the page cache can cost more than the pass itself.
//
// A piece is copied into a buffer of the reader's own or, where the host maps files,
// looked at in place through the memory map (platform/file_mapping.h), whichever the
// first windows of the file showed to cost less; nothing above this class knows which.
// Every host keeps the same promise:
//
// - Pieces come in file order from byte 0, without gap or overlap. Each is a whole number
//   of `unit` bytes, at least one unit and at most `max_size` bytes.
// - The reader goes on to the end of the file as it is at each look: bytes appended
//   meanwhile are delivered too. A last part of a unit is left until the file holds the
//   unit whole.
// - A piece's bytes are the file's, read at some moment during the look; a unit that the
//   file's writer changes meanwhile can be part old and part new.
// - A look is Discarded when the file shrank under it. `work` may then have been stopped
//   at any instruction, and what it saw may not be the file's: it must only read the bytes
//   and fill memory that the caller throws away on a Discarded look (no allocation, no
//   I/O, no lasting change to shared state). The position stays where it was, and no
//   later look of the same reader is Discarded, so a caller that looks again always gets
//   on.
// - A look is Locked when bytes the file holds cannot be read now: another program kept
//   them locked for longer than the run's wait allows. Only a host whose locks stop reads
//   (Windows) gives it. A look is Failed when the system refused the read (failure() says
//   why), never taken for the end of the file. `work` did not run in either case.
// - The bytes must not be kept past the look.
//
// One look runs at a time in the process, and `work` must not start another.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "platform/read_only_file.h"

namespace quorlix {

class SequentialReader {
 public:
  enum class Look {
    Looked,     // `work` ran to its end over the next piece; the position is past it
    End,        // no whole unit is left: `work` did not run
    Discarded,  // the file shrank under the look: throw away what `work` produced
    Locked,     // another program keeps the next bytes locked: `work` did not run
    Failed,     // the system refused the read: `work` did not run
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

  // The file offset of the next piece.
  std::uint64_t position() const { return position_; }

  // Why the last Failed look failed.
  platform::SystemError failure() const { return failure_; }

  // Calls `work(bytes)` once with the next piece of `file`, unless the result is End,
  // Locked or Failed. `unit` is 1 to kLargestUnit and `max_size` at least `unit`, or the
  // result is End; `file` must be the same open file at every look of this reader.
  template <typename Work>
  Look look_at_next(const platform::ReadOnlyFile& file, std::size_t unit, std::size_t max_size,
                    Work& work) {
    static_assert(!std::is_const_v<Work>);
    if (unit == 0 || unit > kLargestUnit || max_size < unit) return Look::End;
    return look_erased(
        file, unit, max_size,
        [](std::span<const char> bytes, void* context) { (*static_cast<Work*>(context))(bytes); },
        &work);
  }

 private:
  enum class Way { Copy, InPlace };

  Look look_erased(const platform::ReadOnlyFile& file, std::size_t unit, std::size_t max_size,
                   void (*work)(std::span<const char>, void*), void* context);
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
