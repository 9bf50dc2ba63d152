// Whole runs of quorlix on large filebases, each set beside a plain sequential read of the
// same file measured in the same run.
//
// For every filebase size and every order of counts it writes the filebase both ways
// (record by record through an 8 KiB buffer, as a BBS writes it, and in 64 MiB blocks),
// each a new file, and for each entry count alternates a plain read of the file (read()
// of 128 KiB, as cat does) with a run of quorlix as a child process (standard output to
// /dev/null). Where this process may drop the page cache (root), each order of counts is
// also measured cold: the cache is dropped before every read and every run. The child
// runs in the folder given by --bulletins, the temporary folder by default, and writes
// both bulletins there; each is synced to disk before it replaces the old one, so a
// folder on a memory file system shows the run without the disk's flush time. Figures
// are medians; the child's peak resident memory comes from wait4.
//
//   quorlix_bench [--records=200000,1000000] [--repeats=7] [--cold-repeats=3] [--no-cold]
//                 [--bulletins=DIR] [--quorlix=PATH]
//
// The table at the end can be pasted as it is. Exit status 0 when every warm figure for
// the largest filebase meets its target.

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
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_filebase.h"

namespace {

using quorlix::bench::Counts;
using quorlix::bench::Writing;

// The targets against the plain read, for the largest filebase.
double ratio_target(Counts counts) { return counts == Counts::ClimbingSteps ? 2.0 : 1.3; }
constexpr double kRssTargetMiB = 8.0;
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    quorlix::bench::stop(binary + " failed with wait status " + std::to_string(status), false);
  }
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

std::vector<std::uint32_t> parse_sizes(std::string_view text) {
  std::vector<std::uint32_t> sizes;
  while (!text.empty()) {
    const std::size_t comma = std::min(text.find(','), text.size());
    sizes.push_back(static_cast<std::uint32_t>(std::stoul(std::string(text.substr(0, comma)))));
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint32_t> sizes = {200000, 1000000};
  quorlix::bench::Repeats repeats{.warm = 7, .cold = 3};
  std::string bulletins;
  std::string binary = QUORLIX_BINARY;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (repeats.take(argument)) continue;
    if (argument.starts_with("--records=")) {
      sizes = parse_sizes(argument.substr(10));
    } else if (argument.starts_with("--bulletins=")) {
      bulletins = std::string(argument.substr(12));
    } else if (argument.starts_with("--quorlix=")) {
      binary = std::string(argument.substr(10));
    } else {
      std::fprintf(stderr,
                   "usage: quorlix_bench [--records=N,N..] [--repeats=N] [--cold-repeats=N] "
                   "[--no-cold] [--bulletins=DIR] [--quorlix=PATH]\n");
      return 2;
    }
  }
  if (sizes.empty()) return 2;
  const std::uint32_t largest = *std::max_element(sizes.begin(), sizes.end());
  const bool cold = repeats.with_cold && quorlix::bench::may_drop_page_cache();

  const std::string directory = quorlix::bench::make_temporary_folder();
  const std::string filebase = directory + "/FILES.DAT";
  const std::string config = directory + "/BBS.CFG";
  // The configuration holds at most 58 characters of the path.
  if (filebase.size() > 58) {
    quorlix::bench::stop(filebase + " is too long a path; set TMPDIR shorter", false);
  }
  quorlix::bench::write_config(config, filebase);
  if (bulletins.empty()) bulletins = directory;

  std::printf("quorlix:   %s\nfilebase:  %s\nbulletins: %s\n", binary.c_str(), filebase.c_str(),
              bulletins.c_str());
  std::printf(
      "whole runs against a plain read of the same file, medians of %d runs (%d cold)%s\n\n",
      repeats.warm, repeats.cold, cold ? "" : "; no cold runs: the page cache cannot be dropped");

  struct Row {
    std::uint32_t records;
    Counts counts;
    const char* state;
    const char* entries;
    double run;
    double read;
    double peak_rss;
    bool judged;
    int disturbed;  // repeats measured again after someone else dropped the page cache
  };
  std::vector<Row> rows;
  double driver_resident = 0;
  // The runs of one state beside plain reads, for each entry count; the cache dropped
  // before each when `from_disk`. A warm state that someone else's drop of the page cache
  // disturbed is written again by `rewrite` and measured again.
  auto measure = [&](std::uint32_t records, Counts counts, const char* state, bool from_disk,
                     const std::function<void()>& rewrite) {
    for (const char* entry_count : {"20", "5000"}) {
      std::vector<double> runs;
      std::vector<double> reads;
      double peak_rss = 0;
      int disturbed = 0;
      for (int repeat = 0; repeat < (from_disk ? repeats.cold : repeats.warm); ++repeat) {
        const std::uint64_t drops = quorlix::bench::page_cache_drops();
        if (from_disk) quorlix::bench::drop_page_cache();
        const double read = quorlix::bench::plain_read_seconds(filebase);
        if (from_disk) quorlix::bench::drop_page_cache();
        driver_resident = std::max(driver_resident, resident_mib());
        const RunFigures run = run_quorlix(binary, config, bulletins, entry_count);
        if (!from_disk && quorlix::bench::page_cache_drops() != drops &&
            disturbed < kMaxDisturbed) {
          ++disturbed;
          --repeat;
          rewrite();
          continue;
        }
        reads.push_back(read);
        runs.push_back(run.seconds);
        peak_rss = std::max(peak_rss, run.peak_rss_mib);
      }
      const Row row{records,
                    counts,
                    state,
                    entry_count,
                    quorlix::bench::median(runs),
                    quorlix::bench::median(reads),
                    peak_rss,
                    records == largest && !from_disk,
                    disturbed};
      std::printf(
          "%9u  %-14s  %-26s  %5s entries: run %7.1f ms, read %7.1f ms, %5.2fx, %5.2f MiB%s\n",
          records, quorlix::bench::counts_name(counts), state, entry_count, row.run * 1000,
          row.read * 1000, row.run / row.read, peak_rss,
          disturbed > 0 ? " (page cache dropped by someone else meanwhile; measured again)" : "");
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
      "\n| records | filebase | counts | entries | run ms | read ms | run / read | peak MiB "
      "| target |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  bool all_met = true;
  for (const Row& row : rows) {
    const double ratio = row.run / row.read;
    std::string verdict = "-";
    if (row.judged) {
      const bool met = ratio <= ratio_target(row.counts) && row.peak_rss < kRssTargetMiB;
      all_met = all_met && met;
      char text[48];
      std::snprintf(text, sizeof text, "<= %.1f, < %.0f MiB %s", ratio_target(row.counts),
                    kRssTargetMiB, met ? "met" : "MISSED");
      verdict = text;
    }
    if (row.disturbed > 0) verdict += "; " + std::to_string(row.disturbed) + " measured again";
    std::printf("| %u | %s | %s | %s | %.1f | %.1f | %.2f | %.2f | %s |\n", row.records, row.state,
                quorlix::bench::counts_name(row.counts), row.entries, row.run * 1000,
                row.read * 1000, ratio, row.peak_rss, verdict.c_str());
  }
  std::printf("\nresident MiB of this driver at its forks, where a child's peak starts: %.2f\n",
              driver_resident);
  std::printf("%s\n", all_met ? "all targets met" : "SOME TARGETS MISSED");
  return all_met ? 0 : 1;
}
