#include "whole_run_report.h"

#include <cstdio>
#include <string_view>

namespace quorlix::bench {

namespace {

// Run / plain read, on the medians. A run adds fixed costs to the read's (the start of a
// process; with 5000 entries the listed records read again and the long bulletins), and a
// read that the machine's load speeds up or slows down by half moves their share with it:
// the failure lines stand at 1.5 times the goal, where the scan alone's, without them,
// stand at 1.25.
Goal run_goal(Counts counts, std::uint16_t entries) {
  const double at_most = counts == Counts::ClimbingSteps ? 2.0 : entries >= 5000 ? 1.6 : 1.15;
  return {.at_most = at_most, .failure_line = 1.5 * at_most};
}

// The peak's goal is its failure line too: the program's memory is fixed, so its peak does
// not move with the machine's load the way its time does.
constexpr double kPeakGoalMiB = 8.0;
constexpr const char* kPeakText = "8 MiB";

// The window's matching holds the earlier day's snapshot in memory, 10 bytes a file, and
// its index by name, about 5 more.
double window_peak_goal_mib(std::uint32_t records) {
  return kPeakGoalMiB + 16.0 * records / (1024.0 * 1024.0);
}

// What the window adds to the same binary's run is a cost per file (a snapshot read,
// matched, written and synced), whatever the run's own speed, so its goal is one: 45 ms a
// million files with 20 entries, 80 with 5000 (two more long bulletins). Its failure line,
// 125 ms a million files whatever the entries, lies past what a busy disk adds.
constexpr double kMillion = 1e6;
double window_goal_seconds(std::uint16_t entries, std::uint32_t records) {
  return (entries >= 5000 ? 80e-3 : 45e-3) * records / kMillion;
}
double window_failure_seconds(std::uint32_t records) { return 125e-3 * records / kMillion; }

Verdict judge_window(double adds, std::uint16_t entries, std::uint32_t records) {
  if (adds <= window_goal_seconds(entries, records)) return Verdict::Met;
  return adds <= window_failure_seconds(records) ? Verdict::Missed : Verdict::Failed;
}

Verdict judge_peak(double peak_mib, double goal_mib) {
  return peak_mib < goal_mib ? Verdict::Met : Verdict::Failed;
}

std::string measured_again(const Row& row) {
  return row.disturbed > 0 ? "; " + std::to_string(row.disturbed) + " measured again"
                           : std::string();
}

std::string milliseconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g ms", seconds * 1000);
  return text;
}

std::string mib_text(double mib) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f MiB", mib);
  return text;
}

// A judged figure's goal, failure line and verdict, or "-" for each.
struct Judged {
  std::string goal = "-";
  std::string line = "-";
  std::string verdict = "-";
};

Judged judge_run(const Row& row, Tally& tally) {
  Judged judged;
  if (row.records < kGoalRecords || row.from_disk) return judged;
  const RunPair& run = row.binaries[0];
  const Goal goal = run_goal(row.counts, row.entries);
  const Verdict verdict =
      worse(judge_ratio(run.run / row.read, goal), judge_peak(run.peak_rss, kPeakGoalMiB));
  tally.add(verdict);
  judged.goal = goal_text(goal) + ", < " + kPeakText;
  judged.line = failure_line_text(goal) + ", " + kPeakText;
  judged.verdict = verdict_text(verdict);
  return judged;
}

Judged judge_window_row(const Row& row, Tally& tally) {
  Judged judged;
  if (row.records < kGoalRecords) return judged;
  const RunPair& run = row.binaries[0];
  const double peak_goal = window_peak_goal_mib(row.records);
  const Verdict verdict = worse(judge_window(run.window - run.run, row.entries, row.records),
                                judge_peak(run.window_peak_rss, peak_goal));
  tally.add(verdict);
  judged.goal = "adds <= " + milliseconds_text(window_goal_seconds(row.entries, row.records)) +
                ", < " + mib_text(peak_goal);
  judged.line =
      "adds " + milliseconds_text(window_failure_seconds(row.records)) + ", " + mib_text(peak_goal);
  judged.verdict = verdict_text(verdict);
  return judged;
}

// A table's header: its own columns, the baseline's where there is one, and the verdict's.
void print_header(std::string columns, std::string_view baseline_columns, bool with_baseline) {
  if (with_baseline) columns.append(" | ").append(baseline_columns);
  columns += " | goal | failure line | verdict";
  std::string rule = "|";
  for (char c : columns + "|") {
    if (c == '|') rule += "---|";
  }
  std::printf("| %s |\n%s\n", columns.c_str(), rule.c_str());
}

void print_row_end(const Judged& judged, const Row& row) {
  std::printf("| %s | %s | %s%s |\n", judged.goal.c_str(), judged.line.c_str(),
              judged.verdict.c_str(), measured_again(row).c_str());
}

void print_run_table(const std::vector<Row>& rows, const Tables& tables, Tally& tally) {
  std::printf("\n");
  print_header("records | filebase | counts | entries | read ms | run ms | run / read | peak MiB",
               "baseline ms | baseline / read | baseline peak MiB | run / baseline",
               tables.with_baseline);
  for (const Row& row : rows) {
    const RunPair& run = row.binaries[0];
    const Judged judged = judge_run(row, tally);
    std::printf("| %u | %s | %s | %u | %.1f | %.1f | %.2f | %.2f ", row.records, row.state,
                counts_name(row.counts), static_cast<unsigned>(row.entries), row.read * 1000,
                run.run * 1000, run.run / row.read, run.peak_rss);
    if (tables.with_baseline) {
      const RunPair& baseline = row.binaries[1];
      std::printf("| %.1f | %.2f | %.2f | %.3f ", baseline.run * 1000, baseline.run / row.read,
                  baseline.peak_rss, run.run / baseline.run);
    }
    print_row_end(judged, row);
  }
}

void print_window_table(const std::vector<Row>& rows, const Tables& tables, Tally& tally) {
  std::printf(
      "\nWith the window bulletins (QUORLIX_HISTORY set, an earlier day's snapshot to count "
      "from), against the same binary without them; judged as the day's first run, the "
      "day's second shown beside it:\n\n");
  print_header(
      "records | filebase | counts | entries | run ms | window ms | window adds ms | history "
      "files alone ms | peak MiB | window peak MiB | second run ms | second run adds ms",
      "baseline window ms | baseline window adds ms | baseline window peak MiB | window / "
      "baseline window",
      tables.with_baseline);
  for (const Row& row : rows) {
    const RunPair& run = row.binaries[0];
    const Judged judged = judge_window_row(row, tally);
    std::printf("| %u | %s | %s | %u | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.1f | %.1f ",
                row.records, row.state, counts_name(row.counts), static_cast<unsigned>(row.entries),
                run.run * 1000, run.window * 1000, (run.window - run.run) * 1000,
                row.history_files * 1000, run.peak_rss, run.window_peak_rss,
                run.window_again * 1000, (run.window_again - run.run) * 1000);
    if (tables.with_baseline) {
      const RunPair& baseline = row.binaries[1];
      std::printf("| %.1f | %.1f | %.2f | %.3f ", baseline.window * 1000,
                  (baseline.window - baseline.run) * 1000, baseline.window_peak_rss,
                  run.window / baseline.window);
    }
    print_row_end(judged, row);
  }
}

}  // namespace

void print_row_line(const Row& row, const Tables& tables) {
  std::printf("%9u  %-14s  %-26s  %5u entries: read %7.1f ms, run", row.records,
              counts_name(row.counts), row.state, static_cast<unsigned>(row.entries),
              row.read * 1000);
  for (std::size_t b = 0; b < (tables.with_baseline ? 2U : 1U); ++b) {
    const RunPair& pair = row.binaries[b];
    if (b == 1) std::printf(", baseline");
    std::printf(" %7.1f ms %5.2fx %5.2f MiB", pair.run * 1000, pair.run / row.read, pair.peak_rss);
    if (tables.window) {
      std::printf(" (window adds %6.1f ms, %5.2f MiB; day's second adds %6.1f ms)",
                  (pair.window - pair.run) * 1000, pair.window_peak_rss,
                  (pair.window_again - pair.run) * 1000);
      if (b == 0) std::printf(" history files alone %5.1f ms", row.history_files * 1000);
    }
  }
  if (tables.with_baseline) {
    std::printf(", run / baseline %.3f", row.binaries[0].run / row.binaries[1].run);
  }
  std::printf("%s\n", row.disturbed > 0
                          ? " (page cache dropped by someone else meanwhile; measured again)"
                          : "");
  std::fflush(stdout);
}

int print_tables(const std::vector<Row>& rows, const Tables& tables) {
  Tally tally;
  print_run_table(rows, tables, tally);
  if (tables.window) print_window_table(rows, tables, tally);
  std::printf("\nresident MiB of this driver at its forks, where a child's peak starts: %.2f\n",
              tables.driver_resident_mib);
  std::printf("load average %s at the start, %s at the end\n", tables.load_at_start.c_str(),
              load_average().c_str());
  return tally.finish();
}

}  // namespace quorlix::bench
