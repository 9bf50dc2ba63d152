#pragma once
// A reason the operating system gave for a failed call, kept as its code so that the
// layer that reports the failure can put the system's own words to it.

#include <cstdint>
#include <string>

namespace quorlix::platform {

struct SystemError {
  // errno on POSIX hosts, a GetLastError() code on Windows; 0 for none.
  std::uint32_t code = 0;

  friend bool operator==(SystemError, SystemError) = default;
};

// The reason of the call that just failed on this thread (errno, GetLastError()).
SystemError last_system_error();

// The system's words for `error`, as strerror() or FormatMessage() give them, in the
// program's bytes (the OEM code page on Windows), without a line end.
std::string describe(SystemError error);

}  // namespace quorlix::platform
