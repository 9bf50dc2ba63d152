#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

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

Console& standard_output() {
  static StandardOutput console;
  return console;
}

}  // namespace quorlix::platform
