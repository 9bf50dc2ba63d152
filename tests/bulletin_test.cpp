// The two bulletins, byte for byte, and how they replace the old ones.
//
// The golden files under tests/golden/ are the bulletins exactly as callers must get them
// (code page 437, CR LF). They were made apart from this program; a change to them is a
// change of what callers see and needs reviewing byte for byte.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/bulletin_writer.h"
#include "bulletin_fixture.h"
#include "config/bbs_settings.h"
#include "filebase/exclusion_list.h"
#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "filebase/scan.h"
#include "platform/local_time.h"
#include "scan_fixture.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

// One second later at every reading, so that each bulletin shows its own time stamp.
class TickingClock final : public platform::Clock {
 public:
  explicit TickingClock(std::int64_t start) : next_(start) {}
  std::int64_t now() override { return next_++; }

 private:
  std::int64_t next_;
};

// Bulletins written in this process, under the default zone, with old, longer bulletins
// in the folder beforehand.
struct GoldenCase {
  const char* label;
  std::string bbs_name;
  DateOrder date_order;
  bool with_records;
  std::uint16_t entry_count;
  std::int64_t clock_start;

  friend void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.label; }
};

class BulletinGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(BulletinGoldenTest, MatchesGoldenFiles) {
  const GoldenCase& c = GetParam();
  TempDir dir;
  ScopedTimeZone zone(std::nullopt);

  const std::string filebase_path = dir.file("FILES.DAT");
  write_file(filebase_path,
             c.with_records ? fixture_filebase() : make_record({.file_name = "NEVER.DL"}));
  const std::string old_bulletin(100000, 'o');
  write_file(dir.file("Pelmos"), old_bulletin);
  write_file(dir.file("PelmosG"), old_bulletin);

  const auto memory = std::make_unique<ScanMemory>();
  Filebase& filebase = memory->filebase;
  FilebaseOpenError error;
  ASSERT_TRUE(filebase.open(filebase_path, error));
  const auto table = std::make_unique<RankTable>();
  PrintedProgress progress(filebase);
  ASSERT_EQ(
      scan_filebase(filebase, c.entry_count, ExclusionList{}, memory->ranking, *table, progress)
          .outcome,
      ScanResult::Outcome::Completed);

  const BbsSettings settings{
      .filebase_path = filebase_path, .bbs_name = c.bbs_name, .date_order = c.date_order};
  TickingClock clock(c.clock_start);
  const BulletinInputs inputs{*table, c.entry_count, settings, filebase};
  EXPECT_EQ(write_test_bulletins(inputs, clock, dir.path(), memory->listed).outcome,
            BulletinsResult::Outcome::Written);
  filebase.close();

  EXPECT_TRUE(SameBytes(golden(std::string(c.label) + ".Pelmos"), read_file(dir.file("Pelmos"))));
  EXPECT_TRUE(SameBytes(golden(std::string(c.label) + ".PelmosG"), read_file(dir.file("PelmosG"))));
  EXPECT_EQ(list_directory(dir.path()),
            (std::vector<std::string>{"FILES.DAT", "Pelmos", "PelmosG"}));
}

// 1994-03-06 04:59:59 UTC: a second before midnight in the default zone, so the colour
// bulletin, a second later, carries the next day.
constexpr std::int64_t kBeforeMidnight = 762929999;
// 2026-01-01 00:00:00 UTC: the evening before in the default zone.
constexpr std::int64_t kNewYear2026 = 1767225600;

INSTANTIATE_TEST_SUITE_P(
    Layouts, BulletinGoldenTest,
    ::testing::Values(
        GoldenCase{"top_month_first", kName38, DateOrder::MonthFirst, true, 12, kBeforeMidnight},
        GoldenCase{"day_first", "", DateOrder::DayFirst, true, 12, kBeforeMidnight},
        GoldenCase{"empty_table", "X", DateOrder::MonthFirst, false, 5, kNewYear2026}),
    [](const ::testing::TestParamInfo<GoldenCase>& tested) {
      return std::string(tested.param.label);
    });

// The check the run tests lean on: it must refuse what no clock writes.
TEST(TimeStampFormTest, AcceptsOnlyAsctimeStamps) {
  const struct {
    std::string_view stamp;
    bool accepted;
  } cases[] = {
      {"Tue Dec 22 07:29:45 2026", true},  {"Sat Mar  5 23:59:59 1994", true},
      {"Thu Jan  1 00:00:00 1970", true},  {"Sun Aug 31 12:00:00 2000", true},
      {"Tue Dec 32 07:29:45 2026", false}, {"Tue Dec 01 07:29:45 2026", false},
      {"Tue Dec  0 07:29:45 2026", false}, {"Tue Dec 22 24:00:00 2026", false},
      {"Tue Dec 22 07:60:45 2026", false}, {"Tue Dec 22 07:29:60 2026", false},
      {"Tue Dex 22 07:29:45 2026", false}, {"Tus Dec 22 07:29:45 2026", false},
      {"Tue Dec 22 07:29:45 20x6", false}, {"Tue Dec 22 07:29:45 202", false},
      {"Tue Dec 22 07-29-45 2026", false}, {"TueDec 22 07:29:45  2026", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(is_time_stamp(c.stamp), c.accepted);
  }
}

TEST(BulletinRunTest, WritesGoldenBulletins) {
  const BbsFolder folder;
  const ProcessResult result = folder.run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(result.output.ends_with(std::string(kCompletionLine) + std::string(kWriting) +
                                      std::string(kOk)))
      << escaped(result.output);
  EXPECT_TRUE(SameBytes(masked_golden("top_month_first.Pelmos"), folder.written("Pelmos")));
  EXPECT_TRUE(SameBytes(masked_golden("top_month_first.PelmosG"), folder.written("PelmosG")));
  EXPECT_EQ(folder.listing(), kFolderAfterRun);
}

// A directory where a bulletin belongs cannot be opened as one.
TEST(BulletinRunTest, DirectoryInPlaceOfBulletin) {
  struct Case {
    const char* directory;
    std::string_view message;
  };
  const Case cases[] = {
      {"Pelmos", "Unable to open output file pelmos\n\r"},
      // The colour message has always ended in a bare line feed.
      {"PelmosG", "Unable to open output file pelmosg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    const BbsFolder folder;
    make_directory(folder.file(c.directory));

    const ProcessResult result = folder.run();
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.output.ends_with(std::string(kWriting) + std::string(c.message)))
        << escaped(result.output);
    EXPECT_TRUE(std::filesystem::is_directory(host_path(folder.file(c.directory))));
    if (std::string_view(c.directory) == "Pelmos") {
      // Nothing is written once the plain bulletin failed.
      EXPECT_EQ(folder.listing(), (std::vector<std::string>{"FILES.DAT", "KWIX.DAT", "Pelmos"}));
    } else {
      EXPECT_TRUE(SameBytes(masked_golden("top_month_first.Pelmos"), folder.written("Pelmos")));
      EXPECT_EQ(folder.listing(), kFolderAfterRun);
    }
  }
}

}  // namespace
}  // namespace quorlix::test
