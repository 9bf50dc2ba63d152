/*
 * Ignores SIGPIPE and SIGXFSZ, so such writes fail with EPIPE or EFBIG instead.
 */
#include "platform/process.h"

#include <csignal>

#include "platform/replacement_file.h"

namespace quorlix::platform {

void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  remove_temporary_files_on_termination();
}

}  // namespace quorlix::platform
