#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace quorlix::platform {

SystemError last_system_error() { return SystemError{static_cast<std::uint32_t>(errno)}; }

std::string describe(SystemError error) {
  // The program never sets a locale, so these are the C library's own English words.
  return std::strerror(static_cast<int>(error.code));
}

}  // namespace quorlix::platform
