#pragma once
// The program's one run: banner, command line, configuration, filebase, scan, bulletins.
//
// The order is fixed and shows from outside: the configuration is read before the
// filebase is opened, the filebase is opened before the entries value is judged, the
// exclusion IDs are taken only after that, and nothing is written to disk before the
// bulletins. Every failure prints one message and ends the run with status 1. The run is
// the one place that prints: the steps below it return what happened, and the run turns
// that into the console's message and the reason on standard error.

#include <span>
#include <string>
#include <string_view>

#include "app/run_state.h"
#include "platform/console.h"
#include "platform/local_time.h"

namespace quorlix {

struct RunEnvironment {
  platform::Console& console;  // standard output: the program's messages
  platform::Console& errors;   // standard error: the reasons of failures, and warnings
  platform::Clock& clock;
  const platform::LocalTime& local_time;
  RunState& state;  // whatever it held before is started afresh
  std::string output_directory = ".";
};

// Runs with `arguments`, the command line after the program's name. Returns the exit
// status: 0 when both bulletins were written (or --help and --version), 1 after any
// failure.
int run(std::span<const std::string_view> arguments, const RunEnvironment& environment);

}  // namespace quorlix
