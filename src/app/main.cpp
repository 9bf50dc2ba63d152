// quorlix: writes the Top Downloaded bulletins of a DOS BBS from its filebase.

#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "platform/console.h"
#include "platform/local_time.h"
#include "platform/process.h"

// Sets up the process and the time zone, gathers the arguments, output streams and clock, and
// leaves the work to run, whose result becomes the exit code.
int main(int argc, char** argv) {
  quorlix::platform::prepare_process();
  quorlix::platform::use_time_zone_from_environment();
  const std::vector<std::string> given = quorlix::platform::program_arguments(argc, argv);
  // These views point into given, which must stay alive and unchanged until run returns.
  const std::vector<std::string_view> arguments(given.begin(), given.end());
  const quorlix::RunEnvironment environment{quorlix::platform::standard_output(),
                                            quorlix::platform::standard_error(),
                                            quorlix::platform::system_clock()};
  return quorlix::run(arguments, environment);
}
