/*
 * Assembles the child's environment and arguments in the parent, then forks, execs and reaps one
 * run per call. The clock starts before the fork and stops once wait4 returns, so process start-up
 * is part of the seconds. A run killed by a signal or exiting non-zero ends in stop(), so a caller
 * receives figures of a successful run only.
 */
#include "child_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "bench_filebase.h"

namespace quorlix::bench {

ChildEnvironment::ChildEnvironment(const std::string* history_folder, const char* time_zone) {
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text = *variable;
    // Inherited copies are dropped because, of two entries with one name, getenv commonly returns
    // the earlier.
    if (!text.starts_with("QUORLIX_HISTORY=") && !text.starts_with("QUORLIX_WINDOW_DAYS=") &&
        !text.starts_with("TZ=")) {
      strings_.emplace_back(text);
    }
  }
  strings_.push_back(std::string("TZ=") + time_zone);
  if (history_folder != nullptr) {
    strings_.push_back("QUORLIX_HISTORY=" + *history_folder);
    strings_.emplace_back("QUORLIX_WINDOW_DAYS=7");
  }
  // Taken only once strings_ is complete: growing the vector moves its strings, and a short one
  // may keep its bytes inside itself, so an earlier pointer would dangle.
  for (std::string& text : strings_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

RunFigures run_child(const std::string& binary, const std::string& config,
                     const std::string& folder, const std::string& entry_count,
                     const ChildEnvironment& environment) {
  // Everything the child uses is made before the fork: it allocates nothing.
  const std::array<const char*, 4> arguments = {binary.c_str(), config.c_str(), entry_count.c_str(),
                                                nullptr};
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) stop("fork");
  // The child leaves by _exit, so stdio buffers copied in the fork are not flushed twice.
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::chdir(folder.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(arguments[0], const_cast<char* const*>(arguments.data()), environment.pointers());
    ::_exit(126);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) stop("wait4");
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFSIGNALED(status)) {
    stop(binary + " was killed by signal " + std::to_string(WTERMSIG(status)), false);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // 126 and 127 are the child's own, before the binary ran.
    stop(binary + " exited with status " + std::to_string(WEXITSTATUS(status)) +
             (WEXITSTATUS(status) >= 126 ? " (it could not be started)" : ""),
         false);
  }
  // Linux gives ru_maxrss in KiB: 51200 becomes 50 MiB.
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The second field of statm counts resident pages: 2560 pages of 4096 bytes give 10 MiB. An
// unreadable file gives 0.
double resident_mib() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

}  // namespace quorlix::bench
