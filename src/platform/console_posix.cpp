#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace quorlix::platform {

namespace {

class StandardStream final : public Console {
 public:
  explicit StandardStream(int fd) : fd_(fd) {}

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

 private:
  int fd_;
};

}  // namespace

Console& standard_output() {
  static StandardStream console(STDOUT_FILENO);
  return console;
}

Console& standard_error() {
  static StandardStream console(STDERR_FILENO);
  return console;
}

}  // namespace quorlix::platform
