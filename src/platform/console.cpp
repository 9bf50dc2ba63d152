#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorlix::platform {

namespace {

class StandardOutput final : public Console {
 public:
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }
};

}  // namespace

void Console::write_text(std::string_view text) {
  std::string translated;
  translated.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '\n') translated.push_back('\r');
    translated.push_back(c);
  }
  write(translated);
}

Console& standard_output() {
  static StandardOutput console;
  return console;
}

}  // namespace quorlix::platform
