#pragma once
// A file's bytes from start to end, handed over a piece at a time to be looked at where
// they lie: for a pass that needs a few bytes of every record of a large file, copying
// all of them out of the page cache can cost more than the pass itself.
//
// How the bytes reach memory is each host's business, and nothing above this layer knows
// which way it went. Where the OS maps files, a piece can be looked at in place through
// the memory map, when that has been measured to cost less than copying it
// (platform/cheaper_way.h); otherwise it is read into a buffer of the reader's own. Every
// host keeps the same promise:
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
// - A look is Unreadable when bytes the file holds cannot be read now: another program
//   kept them locked for longer than they were tried again (ReadOnlyFile::
//   stopped_by_lock()). `work` did not run. Only a host whose locks stop reads (Windows)
//   gives it.
// - The bytes must not be kept past the look.
//
// One look runs at a time in the process, and `work` must not start another.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "platform/cheaper_way.h"
#include "platform/read_only_file.h"

namespace quorlix::platform {

class SequentialReader {
 public:
  enum class Look {
    Looked,      // `work` ran to its end over the next piece; the position is past it
    End,         // no whole unit is left, or the file cannot be read: `work` did not run
    Discarded,   // the file shrank under the look: throw away what `work` produced
    Unreadable,  // another program keeps the next bytes locked: `work` did not run
  };

  // The largest unit every host takes.
  static constexpr std::size_t kLargestUnit = std::size_t{64} << 10;

  // A piece never holds more units than start in kWindowSize bytes of the file, that is
  // ceil(kWindowSize / unit). A `max_size` that holds that many lets the host bring every
  // piece in its cheapest way; a smaller one can make it copy.
  static constexpr std::size_t kWindowSize = std::size_t{2} << 20;

  using Rule = CheaperWay::Rule;

  // Starts at byte 0. A host with more than one way chooses by `rule`.
  explicit SequentialReader(Rule rule = Rule::Cheaper) : ways_(rule) {}

  // The file offset of the next piece.
  std::uint64_t position() const { return position_; }

  // Calls `work(bytes)` once with the next piece of `file`, unless the result is End or
  // Unreadable. `unit` is 1 to kLargestUnit and `max_size` at least `unit`, or the
  // result is End; `file` must be the same open file at every look of this reader.
  template <typename Work>
  Look look_at_next(const ReadOnlyFile& file, std::size_t unit, std::size_t max_size, Work& work) {
    static_assert(!std::is_const_v<Work>);
    if (unit == 0 || unit > kLargestUnit || max_size < unit ||
        file.handle_ == ReadOnlyFile::kNoHandle) {
      return Look::End;
    }
    return look_erased(
        file, unit, max_size,
        [](std::span<const char> bytes, void* context) { (*static_cast<Work*>(context))(bytes); },
        &work);
  }

 private:
  // The host's look, with arguments that allow one.
  Look look_erased(const ReadOnlyFile& file, std::size_t unit, std::size_t max_size,
                   void (*work)(std::span<const char>, void*), void* context);

  std::uint64_t position_ = 0;
  // A host with more than one way of bringing the bytes chooses one per window of the
  // file: the units that start in one kWindowSize-aligned span, the last one ending past
  // it. A host with one way leaves these as they are.
  std::uint64_t window_end_ = 0;
  CheaperWay::Way way_ = CheaperWay::Way::Copy;
  CheaperWay ways_;
  bool copy_timed_ = false;  // the first copy is not timed: it also brings the buffer in
};

}  // namespace quorlix::platform
