#pragma once
// What the whole-run benchmark measured, judged against its goals and printed as the
// tables that docs/benchmark.md takes as they are.
//
// Goals, warm, for filebases of 1,000,000 records and more: a run at most 1.15 times the
// plain read with 20 entries, 1.6 times with 5000 (the listed records read again one by
// one, two long bulletins written) and 2.0 times on climbing counts, every record a
// candidate; a peak under 8 MiB. With the window on, warm and cold: a peak under 8 MiB and
// 16 bytes a file, and the window adding at most 45 ms a million files to the same run
// without it with 20 entries, 80 ms with 5000.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_filebase.h"

namespace quorlix::bench {

// Medians of one binary's runs of one figure, in seconds, and their peaks.
struct RunPair {
  double run = 0;
  double peak_rss = 0;
  double window = 0;  // with the window on, the day's first run
  double window_peak_rss = 0;
  double window_again = 0;  // the day's second run
};

struct Row {
  std::uint32_t records = 0;
  Counts counts = Counts::Random;
  const char* state = "";
  std::uint16_t entries = 0;
  double read = 0;
  std::array<RunPair, 2> binaries{};  // quorlix, the baseline
  double history_files = 0;           // the history's file work alone, with the window on
  bool from_disk = false;             // the page cache dropped before each read and run
  int disturbed = 0;  // repeats measured again after someone else dropped the page cache
};

struct Tables {
  bool with_baseline = false;
  bool window = false;
  double driver_resident_mib = 0;
  std::string load_at_start;
};

// The line printed as soon as a row is measured.
void print_row_line(const Row& row, const Tables& tables);

// Prints the tables of every row, each judged figure's verdict in its row, and the
// summary; returns the exit status: 0, or 1 when a figure of quorlix is past its failure
// line.
int print_tables(const std::vector<Row>& rows, const Tables& tables);

}  // namespace quorlix::bench
