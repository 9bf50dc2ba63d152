// Whole runs of quorlix on large filebases, each set beside a plain sequential read of the
// same file measured in the same run, and beside a second build of quorlix if one is given;
// each binary is run with the window bulletins on as well as without.
//
// For every filebase size and every order of counts it writes the filebase both ways
// (record by record through an 8 KiB buffer, as a BBS writes it, and in 64 MiB blocks),
// each a new file, and for each entry count measures in turn a plain read of the file
// (read() of 128 KiB, as cat does), a run of quorlix as a child process (standard output
// to /dev/null) and, with --baseline, a run of the baseline binary the same way; the
// order rotates from one repeat to the next, so that none of them always comes first.
// Where this process may drop the page cache (root), each order of counts is also
// measured cold: the cache is dropped before every read and every run. The child runs in
// the folder given by --bulletins, the temporary folder by default, and writes both
// bulletins there; each is synced to disk before it replaces the old one, so a folder on
// a memory file system shows the run without the disk's flush time. Figures are medians;
// each child's peak resident memory comes from wait4.
//
// With the window on, a run keeps the download history in a folder of the benchmark's
// own for each binary, made in the folder given by --history (the temporary folder by
// default): before the runs of each filebase each binary writes there, in a run on an
// earlier day's filebase a local day back, the snapshot of the day before
// (earlier_snapshot.h), which every such run counts its window from, writing PelmosW and
// PelmosWG besides and today's snapshot. Each such run is made the day's first, as a
// nightly run is: today's snapshot, which the last run left, is removed before it, outside
// its time. Each binary is also run as the day's second run, over the snapshot the last
// run left, which it renames its own over: shown, not judged. --no-window leaves these
// runs out. Beside them, in the same repeats, it times the history's file work alone in
// this process (history_files.h): the window table sets it beside the room the window's
// goal leaves the run.
//
//   quorlix_bench [--records=200000,1000000] [--repeats=15] [--cold-repeats=5] [--no-cold]
//                 [--no-window] [--bulletins=DIR] [--history=DIR] [--quorlix=PATH]
//                 [--baseline=PATH]
//
// The tables at the end can be pasted as they are. Goals, for runs of 1,000,000 records
// and more: warm, at most 1.3 times the plain read (2 with climbing counts) and a peak
// under 8 MiB; with the window on, warm and cold, at most 1.25 times the same run without
// it and a peak under 8 MiB and 16 bytes a file. Exit status 1 only when a figure of
// quorlix (not of the baseline) is past its failure line (below), 2 when the benchmark
// could not measure, else 0.

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_filebase.h"
#include "earlier_snapshot.h"
#include "history_files.h"
#include "platform/local_time.h"

namespace {

using quorlix::bench::Counts;
using quorlix::bench::Verdict;
using quorlix::bench::Writing;

// Run / plain read, on the medians. A run adds fixed costs to the read's (the start of a
// process; with 5000 entries the record reads and the bulletins), and a read that the
// machine's load speeds up or slows down by half moves their share with it: the failure
// lines stand at 1.5 times the goal, where the scan alone's, without them, stand at 1.25.
quorlix::bench::Goal ratio_goal(Counts counts) {
  const double at_most = counts == Counts::ClimbingSteps ? 2.0 : 1.3;
  return {.at_most = at_most, .failure_line = 1.5 * at_most};
}
// The peak's goal is its failure line too: the program's memory is fixed, so its peak does
// not move with the machine's load the way its time does.
constexpr double kPeakGoalMiB = 8.0;
constexpr const char* kPeakText = "8 MiB";
// With the window on: at most 1.25 times the same binary's run without it, warm and cold.
// What the window adds is a cost per file (a snapshot read, matched, written and synced),
// whatever the run's own speed, so its failure line is that cost: more than 125 ms at
// 1,000,000 files, about twice the most it adds on the benchmark page's machine. A line
// at a multiple of the run would fail every run that looks at its file in place (20 ms
// there), whatever the window cost.
constexpr double kWindowAtMost = 1.25;
constexpr const char* kWindowGoalText = "<= 1.25";
constexpr double kWindowFailureSecondsPerFile = 125e-3 / 1e6;
constexpr const char* kWindowFailureText = "adds 125 ms a million files";
quorlix::bench::Verdict judge_window(double run_seconds, double window_seconds,
                                     std::uint32_t records) {
  if (window_seconds <= kWindowAtMost * run_seconds) return quorlix::bench::Verdict::Met;
  return window_seconds - run_seconds <= kWindowFailureSecondsPerFile * records
             ? quorlix::bench::Verdict::Missed
             : quorlix::bench::Verdict::Failed;
}
// The window's matching holds the earlier day's snapshot in memory, 10 bytes a file, and
// its index by name, about 5 more.
double window_peak_goal_mib(std::uint32_t records) {
  return kPeakGoalMiB + 16.0 * records / (1024.0 * 1024.0);
}
// The most repeats of one figure measured again because the page cache was dropped.
constexpr int kMaxDisturbed = 5;

struct RunFigures {
  double seconds = 0;
  double peak_rss_mib = 0;
};

// A child's environment: this process's without the download history's variables, or with
// them naming `history_folder` and the window's default 7 days, and with `time_zone` as
// TZ; made before any fork.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::string* history_folder,
                            const char* time_zone = quorlix::bench::kTimeZone) {
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string_view text = *variable;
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
    for (std::string& text : strings_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  char* const* pointers() const { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

RunFigures run_quorlix(const std::string& binary, const std::string& config,
                       const std::string& bulletins, const std::string& entry_count,
                       char* const* environment) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) quorlix::bench::stop("fork");
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::chdir(bulletins.c_str()) != 0) {
      ::_exit(127);
    }
    const std::array<const char*, 4> arguments = {binary.c_str(), config.c_str(),
                                                  entry_count.c_str(), nullptr};
    ::execve(binary.c_str(), const_cast<char* const*>(arguments.data()), environment);
    ::_exit(126);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) quorlix::bench::stop("wait4");
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFSIGNALED(status)) {
    quorlix::bench::stop(binary + " was killed by signal " + std::to_string(WTERMSIG(status)),
                         false);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // 126 and 127 are the child's own, before the binary ran.
    quorlix::bench::stop(binary + " exited with status " + std::to_string(WEXITSTATUS(status)) +
                             (WEXITSTATUS(status) >= 126 ? " (it could not be started)" : ""),
                         false);
  }
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// Sizes given as N,N..; empty when one is not a count of records.
std::vector<std::uint32_t> parse_sizes(std::string_view text) {
  std::vector<std::uint32_t> sizes;
  while (!text.empty()) {
    const std::size_t comma = std::min(text.find(','), text.size());
    std::uint32_t records = 0;
    if (!quorlix::bench::parse_record_count(text.substr(0, comma), records)) return {};
    sizes.push_back(records);
    text.remove_prefix(std::min(comma + 1, text.size()));
  }
  return sizes;
}

// This process's resident memory now: a forked child starts out with as much, so a
// child's peak is its own only when it lies above this.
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

// How a binary is run: without the window; with it as the day's first run; with it as a
// later run of the day, replacing the day's snapshot.
enum class Mode { Plain, Window, WindowAgain };

// A binary that is run in one mode, and what its runs of one figure gave.
struct Contender {
  std::size_t binary;  // 0 quorlix, 1 the baseline
  Mode mode;
  std::vector<double> seconds;
  double peak_rss_mib = 0;
};

// Medians of a binary's runs, and their peaks.
struct RunPair {
  double run = 0;
  double peak_rss = 0;
  double window = 0;  // with the window on, the day's first run
  double window_peak_rss = 0;
  double window_again = 0;  // the day's second run
};

struct Row {
  std::uint32_t records;
  Counts counts;
  const char* state;
  const char* entries;
  double read;
  std::array<RunPair, 2> binaries;  // quorlix, the baseline
  double history_files;             // the history's file work alone, with the window on
  bool judged;
  bool window_judged;
  int disturbed;  // repeats measured again after someone else dropped the page cache
};

// Checks once per binary that a run with the window on wrote the window bulletins: a
// build without the download history ignores its variables and would be timed for runs
// it does not make.
class WindowCheck {
 public:
  explicit WindowCheck(std::string bulletins) : bulletins_(std::move(bulletins)) {}

  void before(std::size_t binary) {
    if (checked_[binary]) return;
    for (const char* name : kNames) ::unlink((bulletins_ + "/" + name).c_str());
  }
  void after(std::size_t binary, const std::string& path) {
    if (checked_[binary]) return;
    for (const char* name : kNames) {
      if (::access((bulletins_ + "/" + name).c_str(), F_OK) != 0) {
        quorlix::bench::stop(path + " wrote no " + name +
                                 " with QUORLIX_HISTORY set: a build without the download "
                                 "history? (--no-window leaves those runs out)",
                             false);
      }
    }
    checked_[binary] = true;
  }

 private:
  static constexpr std::array<const char*, 2> kNames = {"PelmosW", "PelmosWG"};
  std::string bulletins_;
  std::array<bool, 2> checked_{};
};

}  // namespace

int main(int argc, char** argv) {
  // The history's file work, timed in this process, allocates and frees 10 MB a time: a
  // fixed threshold keeps such blocks mapped apart and given back when freed, so that they
  // never stay in the resident memory a forked child starts out with.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::vector<std::uint32_t> sizes = {200000, 1000000};
  quorlix::bench::Repeats repeats{.warm = 15, .cold = 5};
  std::string bulletins;
  std::string history_parent;
  bool window = true;
  std::vector<std::string> binaries = {QUORLIX_BINARY};
  auto usage = [] {
    std::fprintf(stderr,
                 "usage: quorlix_bench [--records=N,N..] [--repeats=N] [--cold-repeats=N] "
                 "[--no-cold] [--no-window] [--bulletins=DIR] [--history=DIR] [--quorlix=PATH] "
                 "[--baseline=PATH]\n");
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (repeats.take(argument)) continue;
    if (argument.starts_with("--records=")) {
      sizes = parse_sizes(argument.substr(10));
      if (sizes.empty()) return usage();
    } else if (argument.starts_with("--bulletins=")) {
      bulletins = std::string(argument.substr(12));
    } else if (argument.starts_with("--history=")) {
      history_parent = std::string(argument.substr(10));
    } else if (argument == "--no-window") {
      window = false;
    } else if (argument.starts_with("--quorlix=")) {
      binaries[0] = std::string(argument.substr(10));
    } else if (argument.starts_with("--baseline=")) {
      binaries.resize(2);
      binaries[1] = std::string(argument.substr(11));
    } else {
      return usage();
    }
  }
  // Absolute, for the child starts it from the bulletins' folder.
  for (std::string& binary : binaries) {
    if (::access(binary.c_str(), X_OK) != 0) quorlix::bench::stop(binary);
    binary = std::filesystem::absolute(binary).string();
  }
  const bool with_baseline = binaries.size() == 2;
  const bool cold = repeats.with_cold && quorlix::bench::may_drop_page_cache();
  const std::string load_at_start = quorlix::bench::load_average();

  const std::string directory = quorlix::bench::make_temporary_folder();
  const std::string filebase = directory + "/FILES.DAT";
  const std::string config = directory + "/BBS.CFG";
  // The configuration holds at most 58 characters of the path.
  if (filebase.size() > 58) {
    quorlix::bench::stop(filebase + " is too long a path; set TMPDIR shorter", false);
  }
  quorlix::bench::write_config(config, filebase);
  if (bulletins.empty()) bulletins = directory;
  // Today is the child's local day: this process takes its days under the children's zone.
  ::setenv("TZ", quorlix::bench::kTimeZone, 1);
  quorlix::platform::use_time_zone_from_environment();
  // A history folder for each binary: the snapshot format of two builds may differ.
  std::vector<std::string> histories;
  std::string history_files_folder;
  std::deque<ChildEnvironment> window_environments;
  std::deque<ChildEnvironment> earlier_environments;
  for (std::size_t b = 0; window && b < binaries.size(); ++b) {
    histories.push_back(
        quorlix::bench::make_temporary_folder(history_parent.empty() ? directory : history_parent));
    window_environments.emplace_back(&histories[b]);
    earlier_environments.emplace_back(&histories[b], quorlix::bench::kDayBeforeTimeZone);
  }
  if (window) {
    history_files_folder =
        quorlix::bench::make_temporary_folder(history_parent.empty() ? directory : history_parent);
  }
  const ChildEnvironment plain_environment(nullptr);
  // Today's local day may turn while the benchmark runs: the path is taken at each run.
  const auto remove_todays_snapshot = [&histories](std::size_t binary) {
    const std::string today = quorlix::bench::todays_snapshot_path(histories[binary]);
    if (::unlink(today.c_str()) != 0 && errno != ENOENT) quorlix::bench::stop("remove " + today);
  };
  const auto todays_snapshot_exists = [&histories](std::size_t binary) {
    return ::access(quorlix::bench::todays_snapshot_path(histories[binary]).c_str(), F_OK) == 0;
  };
  // Each binary's snapshot of the day before, of the filebase now at `filebase`, which
  // keeps its place in the page cache meanwhile: it is renamed aside, not read or written.
  const std::string aside = filebase + ".today";
  const auto make_earlier_snapshots = [&] {
    if (::rename(filebase.c_str(), aside.c_str()) != 0) quorlix::bench::stop("rename " + filebase);
    quorlix::bench::write_earlier_filebase(aside, filebase);
    for (std::size_t b = 0; b < binaries.size(); ++b) {
      quorlix::bench::empty_folder(histories[b]);
      run_quorlix(binaries[b], config, bulletins, "20", earlier_environments[b].pointers());
    }
    if (::rename(aside.c_str(), filebase.c_str()) != 0) quorlix::bench::stop("rename " + aside);
    quorlix::bench::empty_folder(history_files_folder);
  };
  WindowCheck window_check(bulletins);

  std::printf("quorlix:   %s\n", binaries[0].c_str());
  if (with_baseline) std::printf("baseline:  %s\n", binaries[1].c_str());
  std::printf("filebase:  %s\nbulletins: %s\n", filebase.c_str(), bulletins.c_str());
  for (const std::string& history : histories) std::printf("history:   %s\n", history.c_str());
  std::string cold_text = std::to_string(repeats.cold) + " cold";
  if (!repeats.with_cold) cold_text = "no cold runs";
  if (repeats.with_cold && !cold) cold_text = "no cold runs: the page cache cannot be dropped";
  std::printf("whole runs against a plain read of the same file, medians of %d runs (%s)\n\n",
              repeats.warm, cold_text.c_str());

  std::vector<Row> rows;
  double driver_resident = 0;
  // The runs of one state beside plain reads, for each entry count; the cache dropped
  // before each when `from_disk`. A warm state that someone else's drop of the page cache
  // disturbed is written again by `rewrite` and measured again.
  auto measure = [&](std::uint32_t records, Counts counts, const char* state, bool from_disk,
                     const std::function<void()>& rewrite) {
    for (const char* entry_count : {"20", "5000"}) {
      std::vector<double> reads;
      std::vector<double> history_files;
      std::vector<Contender> contenders;
      for (const Mode mode : {Mode::Plain, Mode::Window, Mode::WindowAgain}) {
        if (mode != Mode::Plain && !window) break;
        for (std::size_t b = 0; b < binaries.size(); ++b) contenders.push_back({b, mode, {}, 0});
      }
      // The read, each contender, and with the window the history's file work alone.
      const int history_turn = 1 + static_cast<int>(contenders.size());
      const int turns = history_turn + (window ? 1 : 0);
      int disturbed = 0;
      for (int repeat = 0; repeat < (from_disk ? repeats.cold : repeats.warm); ++repeat) {
        const std::uint64_t drops = quorlix::bench::page_cache_drops();
        double read = 0;
        double history = 0;
        std::vector<RunFigures> runs(contenders.size());
        for (int turn = 0; turn < turns; ++turn) {
          // 0 the read, then each binary, then the history's files alone.
          const int which = (repeat + turn) % turns;
          if (which == history_turn) {
            if (from_disk) quorlix::bench::drop_page_cache();
            history =
                quorlix::bench::history_files_seconds(history_files_folder, filebase, records);
            continue;
          }
          const Contender* contender =
              which == 0 ? nullptr : &contenders[static_cast<std::size_t>(which - 1)];
          const bool with_window = contender != nullptr && contender->mode != Mode::Plain;
          if (with_window) {
            // Untimed, before the cache is dropped: the snapshot the run finds of today.
            if (contender->mode == Mode::Window) remove_todays_snapshot(contender->binary);
            if (contender->mode == Mode::WindowAgain &&
                !todays_snapshot_exists(contender->binary)) {
              run_quorlix(binaries[contender->binary], config, bulletins, entry_count,
                          window_environments[contender->binary].pointers());
            }
          }
          if (from_disk) quorlix::bench::drop_page_cache();
          if (contender == nullptr) {
            read = quorlix::bench::plain_read_seconds(filebase);
          } else {
            driver_resident = std::max(driver_resident, resident_mib());
            const std::string& binary = binaries[contender->binary];
            if (with_window) window_check.before(contender->binary);
            runs[static_cast<std::size_t>(which - 1)] =
                run_quorlix(binary, config, bulletins, entry_count,
                            with_window ? window_environments[contender->binary].pointers()
                                        : plain_environment.pointers());
            if (with_window) window_check.after(contender->binary, binary);
          }
        }
        if (!from_disk && quorlix::bench::page_cache_drops() != drops &&
            disturbed < kMaxDisturbed) {
          ++disturbed;
          --repeat;
          rewrite();
          continue;
        }
        reads.push_back(read);
        history_files.push_back(history);
        for (std::size_t i = 0; i < contenders.size(); ++i) {
          contenders[i].seconds.push_back(runs[i].seconds);
          contenders[i].peak_rss_mib = std::max(contenders[i].peak_rss_mib, runs[i].peak_rss_mib);
        }
      }
      Row row{records,
              counts,
              state,
              entry_count,
              quorlix::bench::median(reads),
              {},
              quorlix::bench::median(history_files),
              records >= quorlix::bench::kGoalRecords && !from_disk,
              records >= quorlix::bench::kGoalRecords && window,
              disturbed};
      for (const Contender& contender : contenders) {
        RunPair& pair = row.binaries[contender.binary];
        const double seconds = quorlix::bench::median(contender.seconds);
        switch (contender.mode) {
          case Mode::Plain:
            pair.run = seconds;
            pair.peak_rss = contender.peak_rss_mib;
            break;
          case Mode::Window:
            pair.window = seconds;
            pair.window_peak_rss = contender.peak_rss_mib;
            break;
          case Mode::WindowAgain:
            pair.window_again = seconds;
            pair.window_peak_rss = std::max(pair.window_peak_rss, contender.peak_rss_mib);
            break;
        }
      }
      for (std::size_t b = 0; b < binaries.size(); ++b) {
        const RunPair& pair = row.binaries[b];
        if (b == 0) {
          std::printf("%9u  %-14s  %-26s  %5s entries: read %7.1f ms, run", records,
                      quorlix::bench::counts_name(counts), state, entry_count, row.read * 1000);
        } else {
          std::printf(", baseline");
        }
        std::printf(" %7.1f ms %5.2fx %5.2f MiB", pair.run * 1000, pair.run / row.read,
                    pair.peak_rss);
        if (window) {
          std::printf(" (window %7.1f ms %5.2fx of run, %5.2f MiB; day's second %7.1f ms)",
                      pair.window * 1000, pair.window / pair.run, pair.window_peak_rss,
                      pair.window_again * 1000);
          if (b == 0) std::printf(" history files alone %5.1f ms", row.history_files * 1000);
        }
      }
      if (with_baseline) {
        std::printf(", run / baseline %.3f", row.binaries[0].run / row.binaries[1].run);
      }
      std::printf("%s\n", disturbed > 0
                              ? " (page cache dropped by someone else meanwhile; measured again)"
                              : "");
      std::fflush(stdout);
      rows.push_back(row);
    }
  };
  for (const std::uint32_t records : sizes) {
    for (const Counts counts : {Counts::Random, Counts::ClimbingSteps, Counts::AllZero}) {
      for (const Writing writing : {Writing::RecordByRecord, Writing::LargeBlocks}) {
        auto write = [&] { quorlix::bench::write_filebase(filebase, records, counts, writing); };
        write();
        // Both writings hold the same bytes, so one earlier snapshot serves all three states.
        if (window && writing == Writing::RecordByRecord) make_earlier_snapshots();
        measure(records, counts, quorlix::bench::writing_name(writing), false, write);
      }
      // After the warm runs: once read back from disk, the file sits in the page cache
      // as the read-ahead put it, not as it was written.
      if (cold) measure(records, counts, "cold (page cache dropped)", true, nullptr);
    }
  }
  quorlix::bench::remove_temporary_folders();

  std::printf(
      "\n| records | filebase | counts | entries | read ms | run ms | run / read | peak MiB ");
  if (with_baseline) {
    std::printf("| baseline ms | baseline / read | baseline peak MiB | run / baseline ");
  }
  std::printf("| goal | failure line | verdict |\n");
  std::printf("|---|---|---|---|---|---|---|---|%s---|---|---|\n",
              with_baseline ? "---|---|---|---|" : "");
  quorlix::bench::Tally tally;
  auto measured_again = [](const Row& row) {
    return row.disturbed > 0 ? "; " + std::to_string(row.disturbed) + " measured again"
                             : std::string();
  };
  for (const Row& row : rows) {
    const RunPair& run = row.binaries[0];
    const double ratio = run.run / row.read;
    std::string goal = "-";
    std::string line = "-";
    std::string verdict = "-";
    if (row.judged) {
      const Verdict v =
          quorlix::bench::worse(quorlix::bench::judge_ratio(ratio, ratio_goal(row.counts)),
                                run.peak_rss < kPeakGoalMiB ? Verdict::Met : Verdict::Failed);
      tally.add(v);
      goal = quorlix::bench::goal_text(ratio_goal(row.counts)) + ", < " + kPeakText;
      line = quorlix::bench::failure_line_text(ratio_goal(row.counts)) + ", " + kPeakText;
      verdict = quorlix::bench::verdict_text(v);
    }
    verdict += measured_again(row);
    std::printf("| %u | %s | %s | %s | %.1f | %.1f | %.2f | %.2f ", row.records, row.state,
                quorlix::bench::counts_name(row.counts), row.entries, row.read * 1000,
                run.run * 1000, ratio, run.peak_rss);
    if (with_baseline) {
      const RunPair& baseline = row.binaries[1];
      std::printf("| %.1f | %.2f | %.2f | %.3f ", baseline.run * 1000, baseline.run / row.read,
                  baseline.peak_rss, run.run / baseline.run);
    }
    std::printf("| %s | %s | %s |\n", goal.c_str(), line.c_str(), verdict.c_str());
  }

  if (window) {
    std::printf(
        "\nWith the window bulletins (QUORLIX_HISTORY set, an earlier day's snapshot to count "
        "from), against the same binary without them; judged as the day's first run, the "
        "day's second shown beside it:\n\n"
        "| records | filebase | counts | entries | run ms | window ms | window / run "
        "| goal's room ms | history files alone ms "
        "| window / read | peak MiB | window peak MiB | second run ms | second run / run ");
    if (with_baseline) {
      std::printf(
          "| baseline window ms | baseline window / baseline | baseline window peak MiB "
          "| window / baseline window ");
    }
    std::printf("| goal | failure line | verdict |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|%s---|---|---|\n",
                with_baseline ? "---|---|---|---|" : "");
  }
  for (const Row& row : rows) {
    if (!window) break;
    const RunPair& run = row.binaries[0];
    const double ratio = run.window / run.run;
    const double peak_goal = window_peak_goal_mib(row.records);
    char peak_text[32];
    std::snprintf(peak_text, sizeof peak_text, "%.2f MiB", peak_goal);
    std::string goal = "-";
    std::string line = "-";
    std::string verdict = "-";
    if (row.window_judged) {
      const Verdict v =
          quorlix::bench::worse(judge_window(run.run, run.window, row.records),
                                run.window_peak_rss < peak_goal ? Verdict::Met : Verdict::Failed);
      tally.add(v);
      goal = std::string(kWindowGoalText) + ", < " + peak_text;
      line = std::string(kWindowFailureText) + ", " + peak_text;
      verdict = quorlix::bench::verdict_text(v);
    }
    verdict += measured_again(row);
    std::printf(
        "| %u | %s | %s | %s | %.1f | %.1f | %.3f | %.1f | %.1f | %.2f | %.2f | %.2f | %.1f | "
        "%.3f ",
        row.records, row.state, quorlix::bench::counts_name(row.counts), row.entries,
        run.run * 1000, run.window * 1000, ratio, (kWindowAtMost - 1) * run.run * 1000,
        row.history_files * 1000, run.window / row.read, run.peak_rss, run.window_peak_rss,
        run.window_again * 1000, run.window_again / run.run);
    if (with_baseline) {
      const RunPair& baseline = row.binaries[1];
      std::printf("| %.1f | %.3f | %.2f | %.3f ", baseline.window * 1000,
                  baseline.window / baseline.run, baseline.window_peak_rss,
                  run.window / baseline.window);
    }
    std::printf("| %s | %s | %s |\n", goal.c_str(), line.c_str(), verdict.c_str());
  }
  std::printf("\nresident MiB of this driver at its forks, where a child's peak starts: %.2f\n",
              driver_resident);
  std::printf("load average %s at the start, %s at the end\n", load_at_start.c_str(),
              quorlix::bench::load_average().c_str());
  return tally.finish();
}
