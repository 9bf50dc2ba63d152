#pragma once
// Console output.
//
// The program's messages carry their own line ends ("\n\r": LF, then CR), so the console
// passes bytes through exactly as given. Each message goes out as one write, unbuffered,
// so that the progress line that overwrites itself shows at once and interleaves in order
// with anything else on the terminal.

#include <string>
#include <string_view>

namespace quorlix::platform {

class Console {
 public:
  virtual ~Console() = default;

  // Writes the bytes unchanged. Console failures are not reported: there is nowhere to
  // report them, and a closed log must not stop the bulletins from being written.
  virtual void write(std::string_view bytes) = 0;

  // Writes as a text-mode stream does: every LF goes out as CR LF.
  void write_text(std::string_view text) {
    std::string translated;
    translated.reserve(text.size() + 8);
    for (const char c : text) {
      if (c == '\n') translated.push_back('\r');
      translated.push_back(c);
    }
    write(translated);
  }
};

// The process's standard output.
Console& standard_output();

}  // namespace quorlix::platform
