/*
 * Serves line reads out of a 4096-byte chunk kept between calls, so each read resumes at the byte
 * after the last one taken.
 */
#include "config/text_mode_reader.h"

namespace quorlix {

namespace {
constexpr char kCarriageReturn = '\r';
constexpr char kControlZ = '\x1a';
}  // namespace

TextModeReader::Next TextModeReader::next_byte(char& byte) {
  for (;;) {
    if (chunk_offset_ == chunk_size_) {
      if (input_ended_) return Next::EndOfInput;
      const platform::ReadResult read = source_(chunk_);
      chunk_size_ = read.size;
      chunk_offset_ = 0;
      // A short chunk may still carry bytes, so they are served first and the flag only prevents
      // another refill.
      if (read.outcome != platform::ReadResult::Outcome::Complete) input_ended_ = true;
      if (read.outcome == platform::ReadResult::Outcome::Failed ||
          read.outcome == platform::ReadResult::Outcome::Locked) {
        failure_ = read;
      }
      if (chunk_size_ == 0) return Next::EndOfInput;
    }
    byte = chunk_[chunk_offset_++];
    if (byte == kCarriageReturn) continue;
    if (byte == kControlZ) return Next::EndOfRead;
    return Next::Byte;
  }
}

std::size_t TextModeReader::read_line(std::span<char> buffer) {
  std::size_t stored = 0;
  // An 80-byte buffer takes 79 bytes of a 100-character line; the next read gets the other 21 and
  // the LF.
  while (stored + 1 < buffer.size()) {
    char byte = 0;
    if (next_byte(byte) != Next::Byte) break;
    buffer[stored++] = byte;
    if (byte == '\n') break;
  }
  if (stored > 0) buffer[stored] = '\0';
  return stored;
}

}  // namespace quorlix
