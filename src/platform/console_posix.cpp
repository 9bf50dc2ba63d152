/*
 * Makes one write to the descriptor, repeated only when a signal interrupted it; a short count is
 * returned for write() to continue from.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace quorlix::platform {

std::size_t StandardStream::write_some(std::string_view bytes) const {
  const int fd = which_ == Which::Output ? STDOUT_FILENO : STDERR_FILENO;
  for (;;) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno != EINTR) return 0;
  }
}

}  // namespace quorlix::platform
