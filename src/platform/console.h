#pragma once
// Console output: standard output for the program's messages, standard error for the
// reasons of failures.
//
// The program's messages carry their own line ends ("\n\r": LF, then CR), so the console
// passes bytes through exactly as given. Each message goes out as one write, unbuffered,
// so that the progress line that overwrites itself shows at once and interleaves in order
// with anything else on the terminal.

#include <string_view>

namespace quorlix::platform {

class Console {
 public:
  virtual ~Console() = default;

  // Writes the bytes unchanged. Console failures are not reported: there is nowhere to
  // report them, and a closed log must not stop the bulletins from being written.
  virtual void write(std::string_view bytes) = 0;
};

// The process's standard output and standard error.
Console& standard_output();
Console& standard_error();

}  // namespace quorlix::platform
