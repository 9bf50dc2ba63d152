#pragma once
// A bulletin on its way to disk: buffered, with every LF written as CR LF, the way a
// DOS text file ends its lines.

#include <array>
#include <string_view>

#include "platform/replacement_file.h"

namespace quorlix {

class TextFileWriter {
 public:
  explicit TextFileWriter(platform::ReplacementFile& file) : file_(file) {}

  void write(std::string_view text);

  // Flushes and commits the file. False when any write, the sync, the close or the
  // rename failed; the file's old content then stays.
  bool finish();

 private:
  void flush();

  platform::ReplacementFile& file_;
  std::array<char, std::size_t{64} * 1024> buffer_;  // filled before it is written out
  std::size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace quorlix
