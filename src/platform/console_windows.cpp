#include <windows.h>

#include <algorithm>

#include "platform/console.h"

namespace quorlix::platform {

namespace {

// Straight to the handle: the C runtime's text mode would turn every LF into CR LF, and
// "\n\r" into "\r\n\r".
class StandardOutput final : public Console {
 public:
  void write(std::string_view bytes) override {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
      DWORD written = 0;
      if (!::WriteFile(output, bytes.data(), chunk, &written, nullptr) || written == 0) return;
      bytes.remove_prefix(written);
    }
  }
};

}  // namespace

Console& standard_output() {
  static StandardOutput console;
  return console;
}

}  // namespace quorlix::platform
