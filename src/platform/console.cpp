/*
 * Repeats the host's write until all bytes are taken, giving up silently when one takes none.
 */
#include "platform/console.h"

namespace quorlix::platform {

void StandardStream::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t written = write_some(bytes);
    if (written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace quorlix::platform
