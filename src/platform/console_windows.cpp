#include <windows.h>

#include <algorithm>

#include "platform/console.h"

namespace quorlix::platform {

namespace {

// Straight to the handle: the C runtime's text mode would turn every LF into CR LF, and
// "\n\r" into "\r\n\r".
class StandardStream final : public Console {
 public:
  explicit StandardStream(DWORD which) : which_(which) {}

  void write(std::string_view bytes) override {
    const HANDLE output = ::GetStdHandle(which_);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
      DWORD written = 0;
      if (!::WriteFile(output, bytes.data(), chunk, &written, nullptr) || written == 0) return;
      bytes.remove_prefix(written);
    }
  }

 private:
  DWORD which_;
};

}  // namespace

Console& standard_output() {
  static StandardStream console(STD_OUTPUT_HANDLE);
  return console;
}

Console& standard_error() {
  static StandardStream console(STD_ERROR_HANDLE);
  return console;
}

}  // namespace quorlix::platform
