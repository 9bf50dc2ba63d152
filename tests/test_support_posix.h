#pragma once
// Test helpers that only POSIX hosts have (test_support_posix.cpp).

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace quorlix::test {

// Another program started without waiting for it, for one that runs beside the test (an
// emulator, say), in a process group of its own: its standard input the null device, its
// standard output and standard error appended to `log_path`. Some such programs outlive
// SIGTERM, or start children of their own, so it is ended by SIGKILL to the whole group.
// Its first process also gets SIGKILL when the thread that started it ends, so that a
// suite stopped at its time limit leaves nothing running. The destructor ends a group
// still going.
class StartedProcessGroup {
 public:
  // Nothing when the program cannot be started.
  static std::optional<StartedProcessGroup> start(const std::vector<std::string>& argv,
                                                  const ProcessOptions& options,
                                                  const std::string& log_path);
  StartedProcessGroup(StartedProcessGroup&& other) noexcept;
  StartedProcessGroup& operator=(StartedProcessGroup&&) = delete;
  StartedProcessGroup(const StartedProcessGroup&) = delete;
  StartedProcessGroup& operator=(const StartedProcessGroup&) = delete;
  ~StartedProcessGroup();

  // Waits up to `limit_ms` milliseconds for the first process to end, then ends what is
  // left of its group. Its exit status (-1 when it did not exit normally), or nothing
  // while it still runs.
  std::optional<int> wait_for(unsigned limit_ms);
  // Ends every process of the group at once and waits for the first to be gone.
  void kill();
  // Stops every process of the group where it is (SIGSTOP), and lets them go on (SIGCONT).
  void stop() const;
  void resume() const;

 private:
  StartedProcessGroup() = default;
  int leader_ = -1;  // the first process's pid, which is also the group's id
  int exit_status_ = -1;
};

// A copy of the built quorlix that another user (nobody) may run, whatever folder the
// build lies in: in a folder of its own under the system's temporary folder, made on the
// first call and removed when the suite ends.
const std::string& program_for_another_user();

}  // namespace quorlix::test
