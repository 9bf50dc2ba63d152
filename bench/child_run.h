#pragma once
// Whole runs of a quorlix binary as child processes: the environment each is given and
// the run itself, timed from the fork to its end and measured for its peak memory.

#include <cstdint>
#include <string>
#include <vector>

namespace quorlix::bench {

// A child's environment: this process's without the download history's variables, or with
// them naming `history_folder` and the window's default 7 days, and with `time_zone` as
// TZ; made before any fork, so that the child only passes it on.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::string* history_folder, const char* time_zone);
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  char* const* pointers() const { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

struct RunFigures {
  double seconds = 0;
  double peak_rss_mib = 0;
};

// One run of `binary` with `config` and `entry_count`, in `folder`, standard output to
// /dev/null: the seconds from the fork to its end and its peak resident memory, from
// wait4. Stops the benchmark when the child fails or cannot be started.
RunFigures run_child(const std::string& binary, const std::string& config,
                     const std::string& folder, const std::string& entry_count,
                     const ChildEnvironment& environment);

// This process's resident memory now: a forked child starts out with as much, so a
// child's peak is its own only when it lies above this.
double resident_mib();

}  // namespace quorlix::bench
