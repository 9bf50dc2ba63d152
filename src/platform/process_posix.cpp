#include <csignal>
#include <thread>

#include "platform/process.h"
#include "platform/replacement_file.h"

namespace quorlix::platform {

void prepare_process() {
  // Should either fail, the signal keeps its default action: nothing better to do.
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
  remove_temporary_files_on_termination();
}

void pause_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace quorlix::platform
