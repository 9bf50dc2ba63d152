/*
 * Copies the arguments from index 1, so an argc of 1 gives an empty list.
 */
#include "platform/command_line.h"

namespace quorlix::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace quorlix::platform
