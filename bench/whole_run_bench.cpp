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
// this process (history_files.h).
//
//   quorlix_bench [--records=200000,1000000] [--repeats=15] [--cold-repeats=5] [--no-cold]
//                 [--no-window] [--bulletins=DIR] [--history=DIR] [--quorlix=PATH]
//                 [--baseline=PATH]
//
// The tables at the end can be pasted as they are; the goals are in whole_run_report.h.
// Exit status 1 only when a figure of quorlix (not of the baseline) is past its failure
// line, 2 when the benchmark could not measure, else 0.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_filebase.h"
#include "child_run.h"
#include "earlier_snapshot.h"
#include "history_files.h"
#include "whole_run_report.h"

namespace {

namespace bench = quorlix::bench;
using bench::Counts;
using bench::Writing;

// The most repeats of one figure measured again because the page cache was dropped.
constexpr int kMaxDisturbed = 5;

struct Options {
  std::vector<std::uint32_t> sizes = {200000, 1000000};
  bench::Repeats repeats{.warm = 15, .cold = 5};
  std::string bulletins;  // empty: the temporary folder
  std::string history_parent;
  bool window = true;
  std::vector<std::string> binaries = {QUORLIX_BINARY};  // quorlix, and the baseline if any
};

// Sizes given as N,N..; empty when one is not a count of records.
std::vector<std::uint32_t> parse_sizes(std::string_view text) {
  std::vector<std::uint32_t> sizes;
  while (!text.empty()) {
    const std::size_t comma = std::min(text.find(','), text.size());
    std::uint32_t records = 0;
    if (!bench::parse_record_count(text.substr(0, comma), records)) return {};
    sizes.push_back(records);
    text.remove_prefix(std::min(comma + 1, text.size()));
  }
  return sizes;
}

// Nothing when an argument is not one of the options.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options.repeats.take(argument)) continue;
    if (argument.starts_with("--records=")) {
      options.sizes = parse_sizes(argument.substr(10));
      if (options.sizes.empty()) return std::nullopt;
    } else if (argument.starts_with("--bulletins=")) {
      options.bulletins = std::string(argument.substr(12));
    } else if (argument.starts_with("--history=")) {
      options.history_parent = std::string(argument.substr(10));
    } else if (argument == "--no-window") {
      options.window = false;
    } else if (argument.starts_with("--quorlix=")) {
      options.binaries[0] = std::string(argument.substr(10));
    } else if (argument.starts_with("--baseline=")) {
      options.binaries.resize(2);
      options.binaries[1] = std::string(argument.substr(11));
    } else {
      return std::nullopt;
    }
  }
  // Absolute, for the child starts it from the bulletins' folder.
  for (std::string& binary : options.binaries) {
    if (::access(binary.c_str(), X_OK) != 0) bench::stop(binary);
    binary = std::filesystem::absolute(binary).string();
  }
  return options;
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
        bench::stop(path + " wrote no " + name +
                        " with QUORLIX_HISTORY set: a build without the download history? "
                        "(--no-window leaves those runs out)",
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

// The folders, files and children's environments of one benchmark, and the rows measured.
class WholeRunBench {
 public:
  explicit WholeRunBench(Options options);

  void print_header() const;
  // Every size, order of counts and state of the page cache, for both entry counts.
  void measure_all();
  // The tables; the exit status.
  int finish();

 private:
  bool with_baseline() const { return options_.binaries.size() == 2; }
  bench::Tables tables() const {
    return {.with_baseline = with_baseline(),
            .window = options_.window,
            .driver_resident_mib = driver_resident_,
            .load_at_start = load_at_start_};
  }
  // The runs of one state beside plain reads, for each entry count; the cache dropped
  // before each when `from_disk`. A warm state that someone else's drop of the page cache
  // disturbed is written again by `rewrite` and measured again.
  void measure_state(std::uint32_t records, Counts counts, const char* state, bool from_disk,
                     const std::function<void()>& rewrite);
  bench::Row measure_row(std::uint32_t records, Counts counts, const char* state, bool from_disk,
                         std::uint16_t entries, const std::function<void()>& rewrite);
  // A contender's run in one repeat; with the window, today's snapshot made what the mode
  // needs first, untimed.
  bench::RunFigures run_contender(const Contender& contender, const std::string& entry_count,
                                  bool from_disk);
  // Each binary's snapshot of the day before, of the filebase now at `filebase_`, which
  // keeps its place in the page cache meanwhile: it is renamed aside, not read or written.
  void make_earlier_snapshots();
  std::vector<Contender> contenders() const;

  Options options_;
  bool cold_;
  std::string load_at_start_;
  std::string directory_;
  std::string filebase_;
  std::string config_;
  // A history folder for each binary: the snapshot formats of two builds may differ.
  std::vector<std::string> histories_;
  std::string history_files_folder_;
  std::deque<bench::ChildEnvironment> window_environments_;
  std::deque<bench::ChildEnvironment> earlier_environments_;
  bench::ChildEnvironment plain_environment_{nullptr, bench::kTimeZone};
  WindowCheck window_check_;
  std::vector<bench::Row> rows_;
  double driver_resident_ = 0;
};

WholeRunBench::WholeRunBench(Options options)
    : options_(std::move(options)),
      cold_(options_.repeats.with_cold && bench::may_drop_page_cache()),
      load_at_start_(bench::load_average()),
      directory_(bench::make_temporary_folder()),
      filebase_(directory_ + "/FILES.DAT"),
      config_(directory_ + "/BBS.CFG"),
      window_check_(options_.bulletins.empty() ? directory_ : options_.bulletins) {
  // The configuration holds at most 58 characters of the path.
  if (filebase_.size() > 58) {
    bench::stop(filebase_ + " is too long a path; set TMPDIR shorter", false);
  }
  bench::write_config(config_, filebase_);
  if (options_.bulletins.empty()) options_.bulletins = directory_;
  // Today is the child's local day: this process takes its days under the children's zone.
  ::setenv("TZ", bench::kTimeZone, 1);
  if (!options_.window) return;
  const std::string& parent =
      options_.history_parent.empty() ? directory_ : options_.history_parent;
  for (std::size_t b = 0; b < options_.binaries.size(); ++b) {
    histories_.push_back(bench::make_temporary_folder(parent));
  }
  for (const std::string& history : histories_) {
    window_environments_.emplace_back(&history, bench::kTimeZone);
    earlier_environments_.emplace_back(&history, bench::kDayBeforeTimeZone);
  }
  history_files_folder_ = bench::make_temporary_folder(parent);
}

void WholeRunBench::print_header() const {
  std::printf("quorlix:   %s\n", options_.binaries[0].c_str());
  if (with_baseline()) std::printf("baseline:  %s\n", options_.binaries[1].c_str());
  std::printf("filebase:  %s\nbulletins: %s\n", filebase_.c_str(), options_.bulletins.c_str());
  for (const std::string& history : histories_) std::printf("history:   %s\n", history.c_str());
  std::string cold_text = std::to_string(options_.repeats.cold) + " cold";
  if (!options_.repeats.with_cold) cold_text = "no cold runs";
  if (options_.repeats.with_cold && !cold_) {
    cold_text = "no cold runs: the page cache cannot be dropped";
  }
  std::printf("whole runs against a plain read of the same file, medians of %d runs (%s)\n\n",
              options_.repeats.warm, cold_text.c_str());
}

void WholeRunBench::measure_all() {
  for (const std::uint32_t records : options_.sizes) {
    for (const Counts counts : {Counts::Random, Counts::ClimbingSteps, Counts::AllZero}) {
      for (const Writing writing : {Writing::RecordByRecord, Writing::LargeBlocks}) {
        auto write = [&] { bench::write_filebase(filebase_, records, counts, writing); };
        write();
        // Both writings hold the same bytes, so one earlier snapshot serves all three states.
        if (options_.window && writing == Writing::RecordByRecord) make_earlier_snapshots();
        measure_state(records, counts, bench::writing_name(writing), false, write);
      }
      // After the warm runs: once read back from disk, the file sits in the page cache
      // as the read-ahead put it, not as it was written.
      if (cold_) measure_state(records, counts, "cold (page cache dropped)", true, nullptr);
    }
  }
  bench::remove_temporary_folders();
}

int WholeRunBench::finish() { return bench::print_tables(rows_, tables()); }

void WholeRunBench::make_earlier_snapshots() {
  const std::string aside = filebase_ + ".today";
  if (::rename(filebase_.c_str(), aside.c_str()) != 0) bench::stop("rename " + filebase_);
  bench::write_earlier_filebase(aside, filebase_);
  for (std::size_t b = 0; b < options_.binaries.size(); ++b) {
    bench::empty_folder(histories_[b]);
    bench::run_child(options_.binaries[b], config_, options_.bulletins, "20",
                     earlier_environments_[b]);
  }
  if (::rename(aside.c_str(), filebase_.c_str()) != 0) bench::stop("rename " + aside);
  bench::empty_folder(history_files_folder_);
}

std::vector<Contender> WholeRunBench::contenders() const {
  std::vector<Contender> contenders;
  for (const Mode mode : {Mode::Plain, Mode::Window, Mode::WindowAgain}) {
    if (mode != Mode::Plain && !options_.window) break;
    for (std::size_t b = 0; b < options_.binaries.size(); ++b) {
      contenders.push_back({b, mode, {}, 0});
    }
  }
  return contenders;
}

void WholeRunBench::measure_state(std::uint32_t records, Counts counts, const char* state,
                                  bool from_disk, const std::function<void()>& rewrite) {
  for (const std::uint16_t entries : {std::uint16_t{20}, std::uint16_t{5000}}) {
    rows_.push_back(measure_row(records, counts, state, from_disk, entries, rewrite));
    bench::print_row_line(rows_.back(), tables());
  }
}

bench::RunFigures WholeRunBench::run_contender(const Contender& contender,
                                               const std::string& entry_count, bool from_disk) {
  const std::string& binary = options_.binaries[contender.binary];
  const bool with_window = contender.mode != Mode::Plain;
  if (with_window) {
    // Today's local day may turn while the benchmark runs: the path is taken at each run.
    const std::string today = bench::todays_snapshot_path(histories_[contender.binary]);
    if (contender.mode == Mode::Window && ::unlink(today.c_str()) != 0 && errno != ENOENT) {
      bench::stop("remove " + today);
    }
    if (contender.mode == Mode::WindowAgain && ::access(today.c_str(), F_OK) != 0) {
      bench::run_child(binary, config_, options_.bulletins, entry_count,
                       window_environments_[contender.binary]);
    }
  }
  // After the untimed run: the snapshot it leaves goes too.
  if (from_disk) bench::drop_page_cache();
  driver_resident_ = std::max(driver_resident_, bench::resident_mib());
  if (with_window) window_check_.before(contender.binary);
  const bench::RunFigures figures =
      bench::run_child(binary, config_, options_.bulletins, entry_count,
                       with_window ? window_environments_[contender.binary] : plain_environment_);
  if (with_window) window_check_.after(contender.binary, binary);
  return figures;
}

bench::Row WholeRunBench::measure_row(std::uint32_t records, Counts counts, const char* state,
                                      bool from_disk, std::uint16_t entries,
                                      const std::function<void()>& rewrite) {
  const std::string entry_count = std::to_string(entries);
  std::vector<Contender> contenders = this->contenders();
  std::vector<double> reads;
  std::vector<double> history_files;
  // The read, each contender, and with the window the history's file work alone.
  const std::size_t history_turn = 1 + contenders.size();
  const std::size_t turns = history_turn + (options_.window ? 1 : 0);
  int disturbed = 0;
  const int repeats = from_disk ? options_.repeats.cold : options_.repeats.warm;
  for (int repeat = 0; repeat < repeats; ++repeat) {
    const std::uint64_t drops = bench::page_cache_drops();
    double read = 0;
    double history = 0;
    std::vector<bench::RunFigures> runs(contenders.size());
    for (std::size_t turn = 0; turn < turns; ++turn) {
      const std::size_t which = (static_cast<std::size_t>(repeat) + turn) % turns;
      if (which == 0) {
        if (from_disk) bench::drop_page_cache();
        read = bench::plain_read_seconds(filebase_);
      } else if (which == history_turn) {
        if (from_disk) bench::drop_page_cache();
        history = bench::history_files_seconds(history_files_folder_, filebase_, records);
      } else {
        runs[which - 1] = run_contender(contenders[which - 1], entry_count, from_disk);
      }
    }
    if (!from_disk && bench::page_cache_drops() != drops && disturbed < kMaxDisturbed) {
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
  bench::Row row{.records = records,
                 .counts = counts,
                 .state = state,
                 .entries = entries,
                 .read = bench::median(reads),
                 .binaries = {},
                 .history_files = bench::median(history_files),
                 .from_disk = from_disk,
                 .disturbed = disturbed};
  for (const Contender& contender : contenders) {
    bench::RunPair& pair = row.binaries[contender.binary];
    const double seconds = bench::median(contender.seconds);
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
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  // The history's file work, timed in this process, allocates and frees 10 MB a time: a
  // fixed threshold keeps such blocks mapped apart and given back when freed, so that they
  // never stay in the resident memory a forked child starts out with.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: quorlix_bench [--records=N,N..] [--repeats=N] [--cold-repeats=N] "
                 "[--no-cold] [--no-window] [--bulletins=DIR] [--history=DIR] [--quorlix=PATH] "
                 "[--baseline=PATH]\n");
    return 2;
  }
  WholeRunBench whole_runs(*options);
  whole_runs.print_header();
  whole_runs.measure_all();
  return whole_runs.finish();
}
