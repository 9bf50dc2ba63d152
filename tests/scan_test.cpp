// The scan's console output: the progress lines, paced by the record count taken at
// open, and the completion line, byte for byte.

#include "filebase/scan.h"

#include <filesystem>
#include <functional>

#include "scan_fixture.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

struct ProgressCase {
  std::uint64_t record_number;
  std::uint32_t record_count;
  unsigned long long expected;
};

TEST(ProgressLineTest, RoundsToNearestAndHalvesToEven) {
  const ProgressCase cases[] = {
      {0, 1, 0},
      {10, 1000, 1},
      {990, 1000, 99},
      {2, 250, 1},     // 0.8
      {248, 250, 99},  // 99.2
      {23, 40, 58},    // exactly 57.5; r / n * 100 in doubles is just below it
      {1, 40, 2},      // 2.5
      {3, 40, 8},      // 7.5
      {5, 40, 12},     // 12.5
      {1, 200, 0},     // 0.5
      {3, 200, 2},     // 1.5
      {1, 3, 33},
      {2, 3, 67},
      {7, 7, 100},  // records appended after the count take the value past 100
      {1000, 40, 2500},
      {1, 0xFFFFFFFF, 0},
      {0xFFFFFFFE, 0xFFFFFFFF, 100},
      {0xFFFFFFFE, 1, 429496729400},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.record_number) + " of " + std::to_string(c.record_count));
    EXPECT_TRUE(SameBytes(progress(c.expected),
                          messages::progress_line(c.record_number, c.record_count).text()));
  }
}

// The lines before records 0, step, 2 x step, ... below `records`, with the values given.
std::string progress_lines(std::uint32_t records, std::uint32_t step,
                           const std::function<unsigned long long(std::uint32_t)>& value) {
  std::string lines;
  for (std::uint32_t r = 0; r < records; r += step) lines += progress(value(r));
  return lines;
}

struct OutputCase {
  const char* name;
  std::uint32_t records;
  std::size_t extra_bytes;  // a partial record after the whole ones
  std::string expected;
};

class ScanOutputTest : public ::testing::Test {
 protected:
  // Writes `records` zeroed records (and `extra_bytes` more) without storing them: a
  // sparse file reads as fast as the page cache allows.
  std::string zero_filebase(std::uint32_t records, std::size_t extra_bytes) {
    const std::string path = dir_.file("FILES.DAT");
    write_file(path, "");
    std::filesystem::resize_file(path, std::uintmax_t{records} * kRecordBytes + extra_bytes);
    return path;
  }

  TempDir dir_;
  RankTable table_;
};

TEST_F(ScanOutputTest, PrintsProgressEveryHundredthOfTheCountedRecords) {
  // Values 2.5 x r, the halves going to the even neighbour.
  const std::string forty =
      "00 02 05 08 10 12 15 18 20 22 25 28 30 32 35 38 40 42 45 48 "
      "50 52 55 58 60 62 65 68 70 72 75 78 80 82 85 88 90 92 95 98";
  const OutputCase cases[] = {
      {"empty", 0, 0, std::string(kCompletionLine)},
      {"shorter than a record", 0, 566, std::string(kCompletionLine)},
      {"one record", 1, 0, progress(0) + std::string(kCompletionLine)},
      {"two records and a partial one", 2, 100,
       progress(0) + progress(50) + std::string(kCompletionLine)},
      {"50 records, a line before each", 50, 0,
       progress_lines(50, 1, [](std::uint32_t r) { return 2ULL * r; }) +
           std::string(kCompletionLine)},
      {"40 records, exact halves", 40, 0,
       progress_lines(40, 1, [&](std::uint32_t r) { return std::stoull(forty.substr(3 * r, 2)); }) +
           std::string(kCompletionLine)},
      // 0.8 x r: never a half, so rounding is adding 0.5 and cutting; 01 before record 2
      // (0.8), 99 before record 248 (99.2).
      {"250 records, every second", 250, 0,
       progress_lines(250, 2, [](std::uint32_t r) { return (8ULL * r + 10) / 20; }) +
           std::string(kCompletionLine)},
      {"1000 records, every tenth", 1000, 0,
       progress_lines(1000, 10, [](std::uint32_t r) { return r / 10ULL; }) +
           std::string(kCompletionLine)},
      // More records than 16 bits count: the step is still a hundredth of them all.
      {"70000 records", 70000, 0,
       progress_lines(70000, 700, [](std::uint32_t r) { return r / 700ULL; }) +
           std::string(kCompletionLine)},
  };
  for (const OutputCase& c : cases) {
    const std::string path = zero_filebase(c.records, c.extra_bytes);
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SameBytes(c.expected, scan_file(path, 20, {}, table_)));
    EXPECT_EQ(describe_table(table_), "");
  }
}

TEST_F(ScanOutputTest, RecordsAppendedAfterTheCountAreScannedAndRanked) {
  const std::string path = dir_.file("FILES.DAT");

  // Counted at open: 2 records, so a line before every record, going past 100.
  write_file(path, make_filebase({4, 1}));
  const auto memory = std::make_unique<ScanMemory>();
  Filebase& filebase = memory->filebase;
  FilebaseOpenError error;
  ASSERT_TRUE(filebase.open(path, error));
  append_file(path, make_filebase({0, 7}));
  PrintedProgress printed(filebase);
  const ScanResult scan = scan_filebase(filebase, 20, {}, memory->ranking, table_, printed);
  EXPECT_TRUE(SameBytes(
      progress(0) + progress(50) + progress(100) + progress(150) + std::string(kCompletionLine),
      printed.printed(scan)));
  EXPECT_EQ(describe_table(table_), describe_entries({{3, 7}, {0, 4}, {1, 1}}));
  filebase.close();
}

TEST_F(ScanOutputTest, RecordsFoundWhenNoneWereCountedGetNoProgressLine) {
  const std::string path = dir_.file("FILES.DAT");

  write_file(path, "");
  const auto memory = std::make_unique<ScanMemory>();
  Filebase& filebase = memory->filebase;
  FilebaseOpenError error;
  ASSERT_TRUE(filebase.open(path, error));
  ASSERT_EQ(filebase.record_count(), 0U);
  append_file(path, make_filebase({5, 0, 9}));
  PrintedProgress printed(filebase);
  const ScanResult scan = scan_filebase(filebase, 20, {}, memory->ranking, table_, printed);
  EXPECT_TRUE(SameBytes(kCompletionLine, printed.printed(scan)));
  EXPECT_EQ(describe_table(table_), describe_entries({{2, 9}, {0, 5}}));
  filebase.close();
}

TEST(ScanRunTest, WholeRunPrintsTheScanBetweenBannerAndBulletins) {
  TempDir dir;
  write_file(dir.file("FILES.DAT"), make_filebase(std::vector<std::uint16_t>(50, 3)));
  write_file(dir.file("BBS.CFG"), make_config("FILES", "Test BBS", "0"));
  const ProcessResult result =
      run_quorlix({dir.file("BBS.CFG"), "20"}, {.working_directory = dir.path()});
  EXPECT_EQ(result.exit_status, 0);
  std::string expected(kBanner);
  for (unsigned r = 0; r < 50; ++r) expected += progress(2 * r);
  expected += kCompletionLine;
  expected += kWriting;
  expected += kOk;
  EXPECT_TRUE(SameBytes(expected, result.output));
}

}  // namespace
}  // namespace quorlix::test
