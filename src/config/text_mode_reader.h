#pragma once
// Line reads of a DOS text file, as the BBS's configuration reader makes them.
//
// Two rules make a byte stream a DOS text stream: a CR is dropped and the byte after it
// read in its place, and a ^Z (0x1A) ends the read in which it is met as the end of the
// file would, the next read going on after it. Lines are read into fixed buffers: a line
// longer than the buffer is taken by as many reads as it needs, which shifts every later
// read onto an earlier line. The BBS's own reader works exactly so, and the positions of
// the lines this program takes depend on it.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>

#include "platform/read_only_file.h"

namespace quorlix {

class TextModeReader {
 public:
  // Fills its argument with up to its size in bytes: Complete when it is full, End with
  // fewer at the end of the input, Failed when the input cannot be read.
  using Source = std::function<platform::ReadResult(std::span<char>)>;

  explicit TextModeReader(Source source) : source_(std::move(source)) {}

  // One read into a buffer of `buffer.size()` bytes (at least 2): stores bytes until
  // size - 1 are stored, a LF has been stored or the input ends, then a NUL. When the
  // input ends before any byte is stored, the buffer is left exactly as it was. Returns
  // the number of bytes stored before the NUL. A failing input reads as its end, and
  // failure() says so.
  std::size_t read_line(std::span<char> buffer);

  // The read that failed, if any did.
  const std::optional<platform::ReadResult>& failure() const { return failure_; }

 private:
  enum class Next { Byte, EndOfRead, EndOfInput };
  Next next_byte(char& byte);

  Source source_;
  std::array<char, 4096> chunk_{};
  std::size_t chunk_size_ = 0;
  std::size_t chunk_offset_ = 0;
  bool input_ended_ = false;
  std::optional<platform::ReadResult> failure_;
};

}  // namespace quorlix
