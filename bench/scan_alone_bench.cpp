// The scan alone, in process, set beside a plain read of the same file in the same
// process: what the scan costs, without the start of a process and the bulletins.
//
// For each order of counts a filebase of --records records is written both ways (record by
// record through an 8 KiB buffer, and in 64 MiB blocks, each a new file), and for each
// entry count every iteration makes one plain read (read() of 128 KiB, as the whole-run
// benchmark's baseline) and one scan (open, scan_filebase, close) of it, in turn first.
// Where this process may drop the page cache (root), each order of counts is also measured
// cold, with the cache dropped before each read and each scan. The figures are medians
// over the iterations; the table at the end can be pasted as it is.
//
//   quorlix_scan_bench [--records=1000000] [--repeats=15] [--cold-repeats=5] [--no-cold]
//                      [Google Benchmark flags, e.g. --benchmark_filter=random]
//
// Goal: a warm scan no slower than the plain read. Exit status 1 only when a warm scan is
// past its failure line, 1.25 times the read, 2 when the benchmark could not measure,
// else 0.
// tools/compare_scan_builds.sh sets two builds of this benchmark side by side.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "bench_filebase.h"
#include "filebase/exclusion_list.h"
#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "filebase/scan.h"

namespace {

using quorlix::bench::Counts;
using quorlix::bench::Writing;

// Scan / plain read, on the medians. The scan's reads copy what the plain read copies, so
// its share moves little with the load.
constexpr quorlix::bench::Goal kScanGoal{.at_most = 1.0, .failure_line = 1.25};

struct Case {
  Counts counts;
  Writing writing;
  std::uint16_t entries;
  bool cold;
};

struct Result {
  Case c;
  double scan_seconds;
  double read_seconds;
  int left_out;  // iterations left out after someone else dropped the page cache
};

std::string filebase_path;
std::uint32_t records = 1000000;
std::optional<std::pair<Counts, Writing>> written;  // the filebase now on disk
std::vector<Result> results;

// The one place that calls the program's own scan: open, scan, close, as a run does,
// the progress lines it would print made and thrown away.
class UnshownProgress final : public quorlix::ScanProgress {
 public:
  explicit UnshownProgress(std::uint32_t record_count) : record_count_(record_count) {}
  void before_record(std::uint64_t record_number) override {
    benchmark::DoNotOptimize(quorlix::messages::progress_line(record_number, record_count_));
  }

 private:
  std::uint32_t record_count_;
};

double scan_seconds(std::uint16_t entries) {
  // In static storage, as the program keeps them: the filebase holds its 576 KiB block.
  static quorlix::Filebase filebase;
  static quorlix::Ranking ranking;
  static quorlix::RankTable table;
  static const quorlix::ExclusionList no_exclusions{};
  quorlix::FilebaseOpenError error;
  const auto start = std::chrono::steady_clock::now();
  if (!filebase.open(filebase_path, error)) quorlix::bench::stop("open " + filebase_path);
  UnshownProgress progress(filebase.record_count());
  const quorlix::ScanResult scan =
      quorlix::scan_filebase(filebase, entries, no_exclusions, ranking, table, progress);
  if (scan.outcome != quorlix::ScanResult::Outcome::Completed) {
    quorlix::bench::stop("the scan of " + filebase_path + " did not complete", false);
  }
  filebase.close();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(table.slots[0]);
  return elapsed;
}

std::string case_name(const Case& c) {
  std::string name = std::string(quorlix::bench::counts_name(c.counts)) + "/" +
                     (c.cold ? "cold" : quorlix::bench::writing_name(c.writing)) + "/" +
                     std::to_string(c.entries);
  for (char& ch : name) {
    if (ch == ' ') ch = '_';
  }
  return name;
}

void scan_beside_read(benchmark::State& state, Case c) {
  if (written != std::pair(c.counts, c.writing)) {
    quorlix::bench::write_filebase(filebase_path, records, c.counts, c.writing);
    written = std::pair(c.counts, c.writing);
  }
  std::vector<double> scans;
  std::vector<double> reads;
  int disturbed = 0;
  for (auto _ : state) {
    const std::uint64_t drops = quorlix::bench::page_cache_drops();
    const bool scan_first = scans.size() % 2 == 0;
    double scan = 0;
    double read = 0;
    for (int turn = 0; turn < 2; ++turn) {
      if (c.cold) quorlix::bench::drop_page_cache();
      if ((turn == 0) == scan_first) {
        scan = scan_seconds(c.entries);
      } else {
        read = quorlix::bench::plain_read_seconds(filebase_path);
      }
    }
    state.SetIterationTime(scan);
    // Someone else dropped the page cache: the file is no longer in its state. Written
    // again, and this iteration left out.
    if (!c.cold && quorlix::bench::page_cache_drops() != drops) {
      ++disturbed;
      quorlix::bench::write_filebase(filebase_path, records, c.counts, c.writing);
      continue;
    }
    scans.push_back(scan);
    reads.push_back(read);
  }
  if (scans.empty()) {
    quorlix::bench::stop(case_name(c) + ": someone else dropped the page cache in every iteration",
                         false);
  }
  const double scan = quorlix::bench::median(scans);
  const double read = quorlix::bench::median(reads);
  state.counters["scan_ms"] = scan * 1000;
  state.counters["read_ms"] = read * 1000;
  state.counters["scan/read"] = scan / read;
  state.counters["left_out"] = disturbed;
  results.push_back({c, scan, read, disturbed});
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quorlix::bench::Repeats repeats{.warm = 15, .cold = 5};
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool taken = argument.starts_with("--records=")
                           ? quorlix::bench::parse_record_count(argument.substr(10), records)
                           : repeats.take(argument);
    if (!taken) {
      std::fprintf(stderr,
                   "usage: quorlix_scan_bench [--records=N] [--repeats=N] [--cold-repeats=N] "
                   "[--no-cold] [--benchmark_...]\n");
      return 2;
    }
  }
  const std::string load_at_start = quorlix::bench::load_average();
  filebase_path = quorlix::bench::make_temporary_folder() + "/FILES.DAT";
  const bool cold = repeats.with_cold && quorlix::bench::may_drop_page_cache();

  for (const Counts counts : {Counts::Random, Counts::ClimbingSteps, Counts::AllZero}) {
    std::vector<Case> cases;
    for (const Writing writing : {Writing::RecordByRecord, Writing::LargeBlocks}) {
      for (const std::uint16_t entries : {std::uint16_t{20}, std::uint16_t{5000}})
        cases.push_back({counts, writing, entries, false});
    }
    // Cold after the warm cases of the same file: once read back from disk, the file
    // sits in the page cache as the read-ahead put it, not as it was written.
    if (cold) {
      for (const std::uint16_t entries : {std::uint16_t{20}, std::uint16_t{5000}}) {
        cases.push_back({counts, Writing::LargeBlocks, entries, true});
      }
    }
    for (const Case& c : cases) {
      benchmark::RegisterBenchmark(case_name(c).c_str(), scan_beside_read, c)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(c.cold ? repeats.cold : repeats.warm);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  quorlix::bench::remove_temporary_folders();

  std::printf(
      "\nScan alone, in process, against a plain read of the same file; %u records, medians of "
      "%d runs (%s); load average %s at the start, %s at the end\n\n",
      static_cast<unsigned>(records), repeats.warm,
      cold ? (std::to_string(repeats.cold) + " cold").c_str() : "no cold runs",
      load_at_start.c_str(), quorlix::bench::load_average().c_str());
  std::printf(
      "| filebase | counts | entries | scan ms | read ms | scan / read | goal | failure line "
      "| verdict |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  // Cold figures are shown, not judged: the cold read is the disk's, which other users of
  // a shared machine move more than the scan does.
  const bool judged_size = records >= quorlix::bench::kGoalRecords;
  quorlix::bench::Tally tally;
  for (const Result& r : results) {
    const double ratio = r.scan_seconds / r.read_seconds;
    std::string goal = "-";
    std::string line = "-";
    std::string verdict = "-";
    if (!r.c.cold && judged_size) {
      const quorlix::bench::Verdict v = quorlix::bench::judge_ratio(ratio, kScanGoal);
      tally.add(v);
      goal = quorlix::bench::goal_text(kScanGoal);
      line = quorlix::bench::failure_line_text(kScanGoal);
      verdict = quorlix::bench::verdict_text(v);
    }
    if (r.left_out > 0) verdict += "; " + std::to_string(r.left_out) + " left out";
    std::printf("| %s | %s | %u | %.2f | %.2f | %.2f | %s | %s | %s |\n",
                r.c.cold ? "cold (page cache dropped)" : quorlix::bench::writing_name(r.c.writing),
                quorlix::bench::counts_name(r.c.counts), static_cast<unsigned>(r.c.entries),
                r.scan_seconds * 1000, r.read_seconds * 1000, ratio, goal.c_str(), line.c_str(),
                verdict.c_str());
  }
  std::printf("\n");
  return tally.finish();
}
