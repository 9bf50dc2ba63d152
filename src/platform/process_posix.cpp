#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/process.h"
#include "platform/replacement_file.h"
#include "platform/wait_budget.h"

namespace quorlix::platform {

void prepare_process() {
  // Should either fail, the signal keeps its default action: nothing better to do.
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
  remove_temporary_files_on_termination();
}

void pause_for(std::chrono::milliseconds duration) {
  const auto count = duration.count();
  timespec left{static_cast<time_t>(count / 1000), static_cast<long>(count % 1000) * 1'000'000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace quorlix::platform
