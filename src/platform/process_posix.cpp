#include <csignal>

#include "platform/process.h"
#include "platform/replacement_file.h"

namespace quorlix::platform {

void prepare_process() {
  // Should either fail, the signal keeps its default action: nothing better to do.
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
  remove_temporary_files_on_termination();
}

}  // namespace quorlix::platform
