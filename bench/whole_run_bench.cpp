// Whole runs of quorlix on large filebases, each set beside a plain sequential read of the
// same file measured in the same run, and beside a second build of quorlix if one is given.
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
//   quorlix_bench [--records=200000,1000000] [--repeats=15] [--cold-repeats=5] [--no-cold]
//                 [--bulletins=DIR] [--quorlix=PATH] [--baseline=PATH]
//
// The table at the end can be pasted as it is. Goals, for warm runs of 1,000,000 records
// and more: at most 1.3 times the plain read (2 with climbing counts) and a peak under
// 8 MiB. Exit status 1 only when a figure of quorlix (not of the baseline) is past its
// failure line, 1.5 times its goal (for the peak, the goal itself), 2 when the benchmark
// could not measure, else 0.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_filebase.h"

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
// The most repeats of one figure measured again because the page cache was dropped.
constexpr int kMaxDisturbed = 5;

struct RunFigures {
  double seconds = 0;
  double peak_rss_mib = 0;
};

RunFigures run_quorlix(const std::string& binary, const std::string& config,
                       const std::string& bulletins, const std::string& entry_count) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) quorlix::bench::stop("fork");
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::chdir(bulletins.c_str()) != 0) {
      ::_exit(127);
    }
    ::execl(binary.c_str(), binary.c_str(), config.c_str(), entry_count.c_str(),
            static_cast<char*>(nullptr));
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

// A binary that is run, and what its runs of one figure gave.
struct Contender {
  std::string binary;
  std::vector<double> seconds;
  double peak_rss_mib = 0;
};

struct Row {
  std::uint32_t records;
  Counts counts;
  const char* state;
  const char* entries;
  double read;
  double run[2];  // quorlix, the baseline
  double peak_rss[2];
  bool judged;
  int disturbed;  // repeats measured again after someone else dropped the page cache
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint32_t> sizes = {200000, 1000000};
  quorlix::bench::Repeats repeats{.warm = 15, .cold = 5};
  std::string bulletins;
  std::vector<std::string> binaries = {QUORLIX_BINARY};
  auto usage = [] {
    std::fprintf(stderr,
                 "usage: quorlix_bench [--records=N,N..] [--repeats=N] [--cold-repeats=N] "
                 "[--no-cold] [--bulletins=DIR] [--quorlix=PATH] [--baseline=PATH]\n");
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

  std::printf("quorlix:   %s\n", binaries[0].c_str());
  if (with_baseline) std::printf("baseline:  %s\n", binaries[1].c_str());
  std::printf("filebase:  %s\nbulletins: %s\n", filebase.c_str(), bulletins.c_str());
  std::printf(
      "whole runs against a plain read of the same file, medians of %d runs (%d cold)%s\n\n",
      repeats.warm, repeats.cold, cold ? "" : "; no cold runs: the page cache cannot be dropped");

  std::vector<Row> rows;
  double driver_resident = 0;
  // The runs of one state beside plain reads, for each entry count; the cache dropped
  // before each when `from_disk`. A warm state that someone else's drop of the page cache
  // disturbed is written again by `rewrite` and measured again.
  auto measure = [&](std::uint32_t records, Counts counts, const char* state, bool from_disk,
                     const std::function<void()>& rewrite) {
    for (const char* entry_count : {"20", "5000"}) {
      std::vector<double> reads;
      std::vector<Contender> contenders;
      for (const std::string& binary : binaries) contenders.push_back({binary, {}, 0});
      const int turns = 1 + static_cast<int>(contenders.size());
      int disturbed = 0;
      for (int repeat = 0; repeat < (from_disk ? repeats.cold : repeats.warm); ++repeat) {
        const std::uint64_t drops = quorlix::bench::page_cache_drops();
        double read = 0;
        std::vector<RunFigures> runs(contenders.size());
        for (int turn = 0; turn < turns; ++turn) {
          const int which = (repeat + turn) % turns;  // 0 the read, then each binary
          if (from_disk) quorlix::bench::drop_page_cache();
          if (which == 0) {
            read = quorlix::bench::plain_read_seconds(filebase);
          } else {
            driver_resident = std::max(driver_resident, resident_mib());
            const std::size_t index = static_cast<std::size_t>(which - 1);
            runs[index] = run_quorlix(contenders[index].binary, config, bulletins, entry_count);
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
              {},
              records >= quorlix::bench::kGoalRecords && !from_disk,
              disturbed};
      for (std::size_t i = 0; i < contenders.size(); ++i) {
        row.run[i] = quorlix::bench::median(contenders[i].seconds);
        row.peak_rss[i] = contenders[i].peak_rss_mib;
      }
      std::printf("%9u  %-14s  %-26s  %5s entries: read %7.1f ms, run %7.1f ms %5.2fx %5.2f MiB",
                  records, quorlix::bench::counts_name(counts), state, entry_count, row.read * 1000,
                  row.run[0] * 1000, row.run[0] / row.read, row.peak_rss[0]);
      if (with_baseline) {
        std::printf(", baseline %7.1f ms %5.2fx %5.2f MiB, run / baseline %.3f", row.run[1] * 1000,
                    row.run[1] / row.read, row.peak_rss[1], row.run[0] / row.run[1]);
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
        measure(records, counts, quorlix::bench::writing_name(writing), false, write);
      }
      // After the warm runs: once read back from disk, the file sits in the page cache
      // as the read-ahead put it, not as it was written.
      if (cold) measure(records, counts, "cold (page cache dropped)", true, nullptr);
    }
  }
  quorlix::bench::remove_temporary_folder();

  std::printf(
      "\n| records | filebase | counts | entries | read ms | run ms | run / read | peak MiB ");
  if (with_baseline) {
    std::printf("| baseline ms | baseline / read | baseline peak MiB | run / baseline ");
  }
  std::printf("| goal | failure line | verdict |\n");
  std::printf("|---|---|---|---|---|---|---|---|%s---|---|---|\n",
              with_baseline ? "---|---|---|---|" : "");
  quorlix::bench::Tally tally;
  for (const Row& row : rows) {
    const double ratio = row.run[0] / row.read;
    std::string goal = "-";
    std::string line = "-";
    std::string verdict = "-";
    if (row.judged) {
      const Verdict v =
          quorlix::bench::worse(quorlix::bench::judge_ratio(ratio, ratio_goal(row.counts)),
                                row.peak_rss[0] < kPeakGoalMiB ? Verdict::Met : Verdict::Failed);
      tally.add(v);
      goal = quorlix::bench::goal_text(ratio_goal(row.counts)) + ", < " + kPeakText;
      line = quorlix::bench::failure_line_text(ratio_goal(row.counts)) + ", " + kPeakText;
      verdict = quorlix::bench::verdict_text(v);
    }
    if (row.disturbed > 0) verdict += "; " + std::to_string(row.disturbed) + " measured again";
    std::printf("| %u | %s | %s | %s | %.1f | %.1f | %.2f | %.2f ", row.records, row.state,
                quorlix::bench::counts_name(row.counts), row.entries, row.read * 1000,
                row.run[0] * 1000, ratio, row.peak_rss[0]);
    if (with_baseline) {
      std::printf("| %.1f | %.2f | %.2f | %.3f ", row.run[1] * 1000, row.run[1] / row.read,
                  row.peak_rss[1], row.run[0] / row.run[1]);
    }
    std::printf("| %s | %s | %s |\n", goal.c_str(), line.c_str(), verdict.c_str());
  }
  std::printf("\nresident MiB of this driver at its forks, where a child's peak starts: %.2f\n",
              driver_resident);
  std::printf("load average %s at the start, %s at the end\n", load_at_start.c_str(),
              quorlix::bench::load_average().c_str());
  return tally.finish();
}
