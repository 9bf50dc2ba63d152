#include "bulletin/text_file_writer.h"

namespace quorlix {

void TextFileWriter::write(std::string_view text) {
  for (const char c : text) {
    // Room for a CR LF pair at the least.
    if (used_ + 2 > buffer_.size()) flush();
    if (c == '\n') buffer_[used_++] = '\r';
    buffer_[used_++] = c;
  }
}

void TextFileWriter::flush() {
  if (used_ > 0 && ok_) ok_ = file_.write(std::string_view(buffer_.data(), used_));
  used_ = 0;
}

bool TextFileWriter::finish() {
  flush();
  if (!ok_) {
    file_.abandon();
    return false;
  }
  return file_.commit();
}

}  // namespace quorlix
