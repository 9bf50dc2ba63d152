#include "bulletin/text_file_writer.h"

#include <algorithm>
#include <cstring>

namespace quorlix {

void TextFileWriter::write(std::string_view text) {
  while (!text.empty()) {
    // Room for a CR LF pair at the least.
    if (used_ + 2 > buffer_.size()) flush();
    if (text.front() == '\n') {
      buffer_[used_++] = '\r';
      buffer_[used_++] = '\n';
      text.remove_prefix(1);
      continue;
    }
    // The bytes before the next LF go over unchanged, as many as there is room for.
    const std::size_t run = std::min({text.find('\n'), text.size(), buffer_.size() - used_});
    std::memcpy(buffer_.data() + used_, text.data(), run);
    used_ += run;
    text.remove_prefix(run);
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
