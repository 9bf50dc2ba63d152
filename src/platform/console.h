#pragma once
// Console output: standard output for the program's messages, standard error for the
// reasons of failures.
//
// The program's messages carry their own line ends ("\n\r": LF, then CR), so the console
// passes bytes through exactly as given. Each message goes out as one write, unbuffered,
// so that the progress line that overwrites itself shows at once and interleaves in order
// with anything else on the terminal.

#include <cstddef>
#include <string_view>

namespace quorlix::platform {

class Console {
 public:
  virtual ~Console() = default;

  // Writes the bytes unchanged. Console failures are not reported: there is nowhere to
  // report them, and a closed log must not stop the bulletins from being written.
  virtual void write(std::string_view bytes) = 0;
};

// One of the process's standard streams, written straight to the OS: never through the C
// runtime, whose text mode on Windows would turn "\n\r" into "\r\n\r".
class StandardStream final : public Console {
 public:
  enum class Which { Output, Error };

  explicit StandardStream(Which which) : which_(which) {}

  void write(std::string_view bytes) override;

 private:
  // The host's one write of the start of `bytes` (at least one byte): how many bytes it
  // took, or 0 when it failed.
  std::size_t write_some(std::string_view bytes) const;

  Which which_;
};

}  // namespace quorlix::platform
