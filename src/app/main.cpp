// quorlix: writes the Top Downloaded bulletins of a DOS BBS from its filebase.

#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "app/run_state.h"
#include "platform/console.h"
#include "platform/local_time.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  // The run's state, in static storage: the pages a run never touches cost nothing.
  static quorlix::RunState state;
  quorlix::platform::prepare_process();
  const quorlix::platform::LocalTime local_time = quorlix::platform::LocalTime::from_environment();
  const std::vector<std::string> given = quorlix::platform::program_arguments(argc, argv);
  const std::vector<std::string_view> arguments(given.begin(), given.end());
  quorlix::platform::StandardStream output(quorlix::platform::StandardStream::Which::Output);
  quorlix::platform::StandardStream errors(quorlix::platform::StandardStream::Which::Error);
  quorlix::platform::SystemClock clock;
  return quorlix::run(arguments, {output, errors, clock, local_time, state});
}
