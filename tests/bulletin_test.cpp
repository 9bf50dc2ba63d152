// The two bulletins, byte for byte, and how they replace the old ones.
//
// The golden files under tests/golden/ are the bulletins exactly as callers must get them
// (code page 437, CR LF). They were made apart from this program; a change to them is a
// change of what callers see and needs reviewing byte for byte.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/bulletin_writer.h"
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

using namespace std::string_literals;

constexpr std::string_view kWriting = "Writing output files... ";
constexpr std::string_view kOk = "OK!\n\r";
constexpr std::string_view kStampLabel = "Bulletin updated: ";

const std::string kNulLine(45, '\0');
const std::string kName38 = "The Long Distance Callers of Black Sea";
const std::string kLongFileName = "A_VERY_LONG_FILE_NAME_THAT_FILLS_ALL_43.ZIP";

// 1994-03-05 17:00:00 UTC, noon in the default zone.
constexpr std::uint32_t kMarch5th1994 = 762886800;

// In file order. Ranked by count: records 0, 1, 2, 9, 3, 8, 4, 5, 6; record 7 has no
// downloads. Record 9 comes last so that cutting the file can take it away alone.
std::vector<RecordFields> fixture_records() {
  return {
      {.file_name = "README.TXT",
       .download_count = 65535,
       .last_download_time = 0,
       .description = {"The largest count a download counter can hold",
                       "A continuation line under the entry line", "",
                       "After a blank line, which is dropped"}},
      {.file_name = "BLANKONE.ZIP",
       .download_count = 900,
       .last_download_time = kMarch5th1994,
       .description = {"", "First line blank: spaces on the entry line"}},
      {.file_name = "NULS.ARJ",
       .download_count = 800,
       .last_download_time = kMarch5th1994,
       .description = {"Cut at the NUL\0THIS IS NEVER SHOWN"s, kNulLine,
                       "Under a line of NULs, shown as 33 spaces"}},
      {.file_name = kLongFileName,
       .download_count = 700,
       .last_download_time = kMarch5th1994,
       .description = {kNulLine, "A name of 43 characters moves the line right"}},
      {.file_name = "MARCH94.ZIP",
       .download_count = 600,
       .last_download_time = kMarch5th1994,
       .description = {"Downloaded on 5 March 1994"}},
      {.file_name = "Y2K.ZIP",
       .download_count = 500,
       .last_download_time = 962726400,  // 2000-07-04 16:00:00 UTC, noon daylight time
       .description = {"Downloaded on 4 July 2000, daylight time"}},
      {.file_name = "AFTER2038.ZIP",
       .download_count = 400,
       .last_download_time = 3000000000,  // 2065-01-24 05:20:00 UTC
       .description = {"Downloaded after 2038: 24 January 2065"}},
      {.file_name = "NEVER.DL",
       .download_count = 0,
       .last_download_time = kMarch5th1994,
       .description = {"Never downloaded, never listed"}},
      // Ten blank lines still make an entry line, with a description of spaces.
      {.file_name = "ALLBLANK.ZIP",
       .download_count = 650,
       .last_download_time = kMarch5th1994,
       .description = {}},
      {.file_name = "LASTREC.ZIP",
       .download_count = 750,
       .last_download_time = kMarch5th1994,
       .description = {"The last record of the filebase"}},
  };
}

std::string fixture_filebase() {
  std::string filebase;
  for (const RecordFields& fields : fixture_records()) filebase += make_record(fields);
  return filebase;
}

std::string golden(const std::string& name) {
  const std::string path = std::string(QUORLIX_SOURCE_DIR) + "/tests/golden/" + name;
  if (!file_exists(path)) ADD_FAILURE() << "missing golden file " << path;
  return read_file(path);
}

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
  platform::use_time_zone_from_environment();

  const std::string filebase_path = dir.file("FILES.DAT");
  write_file(filebase_path,
             c.with_records ? fixture_filebase() : make_record({.file_name = "NEVER.DL"}));
  const std::string old_bulletin(100000, 'o');
  write_file(dir.file("Pelmos"), old_bulletin);
  write_file(dir.file("PelmosG"), old_bulletin);

  Filebase filebase;
  FilebaseOpenError error;
  ASSERT_TRUE(filebase.open(filebase_path, error));
  static RankTable table;
  PrintedProgress progress(filebase);
  ASSERT_EQ(scan_filebase(filebase, c.entry_count, ExclusionList{}, table, progress).outcome,
            ScanResult::Outcome::Completed);

  const BbsSettings settings{
      .filebase_path = filebase_path, .bbs_name = c.bbs_name, .date_order = c.date_order};
  TickingClock clock(c.clock_start);
  const BulletinInputs inputs{table, c.entry_count, settings, filebase};
  EXPECT_EQ(write_bulletins(inputs, {clock, dir.path()}).outcome,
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

// Whether `stamp` reads "Www Mmm dd hh:mm:ss yyyy", as asctime() writes it, each field in
// range. Checked by hand: std::regex made this one file take as long to compile as three
// of the others.
bool is_time_stamp(std::string_view stamp) {
  constexpr std::string_view kDays = "Sun Mon Tue Wed Thu Fri Sat ";
  constexpr std::string_view kMonths = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";
  const auto named = [&](std::size_t at, std::string_view names) {
    for (std::size_t name = 0; name < names.size(); name += 4) {
      if (stamp.substr(at, 4) == names.substr(name, 4)) return true;
    }
    return false;
  };
  const auto digit = [&](std::size_t at) { return stamp[at] >= '0' && stamp[at] <= '9'; };
  // Two digits at `at` making at most `most`.
  const auto up_to = [&](std::size_t at, int most) {
    return digit(at) && digit(at + 1) && (stamp[at] - '0') * 10 + (stamp[at + 1] - '0') <= most;
  };
  if (stamp.size() != 24 || !named(0, kDays) || !named(4, kMonths)) return false;
  // The day of the month: " 1" to " 9", then 10 to 31.
  const bool day = stamp[8] == ' ' ? digit(9) && stamp[9] != '0' : stamp[8] != '0' && up_to(8, 31);
  return day && stamp[10] == ' ' && up_to(11, 23) && stamp[13] == ':' && up_to(14, 59) &&
         stamp[16] == ':' && up_to(17, 59) && stamp[19] == ' ' && digit(20) && digit(21) &&
         digit(22) && digit(23);
}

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

// The stamp is the second line of a bulletin: checks its form and blanks it out.
::testing::AssertionResult mask_time_stamp(std::string& bulletin) {
  const std::string line_start = "\r\n" + std::string(18, ' ') + std::string(kStampLabel);
  const std::size_t line_at = bulletin.find("\r\n");
  const std::size_t stamp_at = line_at + line_start.size();
  if (line_at == std::string::npos || bulletin.size() < stamp_at + 28 ||
      bulletin.compare(line_at, line_start.size(), line_start) != 0 ||
      !is_time_stamp(std::string_view(bulletin).substr(stamp_at, 24)) ||
      bulletin.compare(stamp_at + 24, 4, "\r\n\r\n") != 0) {
    return ::testing::AssertionFailure()
           << "no time stamp line in " << escaped(bulletin.substr(0, 200));
  }
  bulletin.replace(stamp_at, 24, 24, '#');
  return ::testing::AssertionSuccess();
}

std::string masked_golden(const std::string& name) {
  std::string text = golden(name);
  EXPECT_TRUE(mask_time_stamp(text)) << name;
  return text;
}

unsigned permission_bits_of(const std::string& path) {
  return static_cast<unsigned>(std::filesystem::symlink_status(host_path(path)).permissions());
}

// A folder that holds the BBS's files, where the program is run whole.
class BbsFolder {
 public:
  BbsFolder() {
    write_file(dir_.file("KWIX.DAT"), make_config("FILES", kName38, "0"));
    write_file(dir_.file("FILES.DAT"), fixture_filebase());
  }

  std::string file(std::string_view name) const { return dir_.file(name); }

  ProcessResult run(ProcessOptions options = {}) const {
    options.working_directory = dir_.path();
    options.environment.emplace("TZ", std::nullopt);
    return run_quorlix({"KWIX.DAT", "12"}, options);
  }

  // A bulletin the run wrote, its stamp checked and masked.
  std::string written(std::string_view name) const {
    std::string text = read_file(dir_.file(name));
    EXPECT_TRUE(mask_time_stamp(text)) << name;
    return text;
  }

  std::vector<std::string> listing() const { return list_directory(dir_.path()); }

 private:
  TempDir dir_;
};

const std::vector<std::string> kAfterFullRun{"FILES.DAT", "KWIX.DAT", "Pelmos", "PelmosG"};

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

TEST(BulletinRunTest, WritesGoldenBulletins) {
  const BbsFolder folder;
  const ProcessResult result = folder.run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(ends_with(result.output,
                        "completed            \n\r" + std::string(kWriting) + std::string(kOk)))
      << escaped(result.output);
  EXPECT_TRUE(SameBytes(masked_golden("top_month_first.Pelmos"), folder.written("Pelmos")));
  EXPECT_TRUE(SameBytes(masked_golden("top_month_first.PelmosG"), folder.written("PelmosG")));
  EXPECT_EQ(folder.listing(), kAfterFullRun);
}

// A bulletin that cannot be written whole leaves the old one, and no temporary file.
TEST(BulletinRunTest, WriteFailureKeepsOldBulletins) {
  if (kWindowsHost) GTEST_SKIP() << "no file-size limit on Windows; a held bulletin fails there";
  const BbsFolder folder;
  const std::size_t plain_size = golden("top_month_first.Pelmos").size();
  const std::size_t colour_size = golden("top_month_first.PelmosG").size();
  ASSERT_LT(plain_size + 100, colour_size);
  struct Case {
    const char* label;
    std::uint64_t file_size_limit;
    std::string_view message;
    bool plain_written;
  };
  const Case cases[] = {
      {"plain fails", 200, "Unable to write output file pelmos\n\r", false},
      {"colour fails", plain_size + 50, "Unable to write output file pelmosg\n\r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(folder.file("Pelmos"), "old plain bulletin\r\n");
    write_file(folder.file("PelmosG"), "old colour bulletin\r\n");

    const ProcessResult result = folder.run({.file_size_limit = c.file_size_limit});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(ends_with(result.output, std::string(kWriting) + std::string(c.message)))
        << escaped(result.output);
    if (c.plain_written) {
      EXPECT_TRUE(SameBytes(masked_golden("top_month_first.Pelmos"), folder.written("Pelmos")));
    } else {
      EXPECT_TRUE(SameBytes("old plain bulletin\r\n", read_file(folder.file("Pelmos"))));
    }
    EXPECT_TRUE(SameBytes("old colour bulletin\r\n", read_file(folder.file("PelmosG"))));
    EXPECT_EQ(folder.listing(), kAfterFullRun);
  }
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
    EXPECT_TRUE(ends_with(result.output, std::string(kWriting) + std::string(c.message)))
        << escaped(result.output);
    EXPECT_TRUE(std::filesystem::is_directory(host_path(folder.file(c.directory))));
    if (std::string_view(c.directory) == "Pelmos") {
      // Nothing is written once the plain bulletin failed.
      EXPECT_EQ(folder.listing(), (std::vector<std::string>{"FILES.DAT", "KWIX.DAT", "Pelmos"}));
    } else {
      EXPECT_TRUE(SameBytes(masked_golden("top_month_first.Pelmos"), folder.written("Pelmos")));
      EXPECT_EQ(folder.listing(), kAfterFullRun);
    }
  }
}

// The BBS that shows the bulletins may run as another user: a new bulletin gets what a
// plain create gives, an existing one keeps its bits.
TEST(BulletinRunTest, PermissionBits) {
  if (kWindowsHost) GTEST_SKIP() << "no permission bits on Windows; attributes are kept there";
  const BbsFolder folder;
  write_file(folder.file("PelmosG"), "old colour bulletin\r\n");
  std::filesystem::permissions(folder.file("PelmosG"), std::filesystem::perms{0604});

  const ProcessResult result = folder.run({.umask = 027});
  EXPECT_EQ(result.exit_status, 0) << escaped(result.output);
  EXPECT_EQ(permission_bits_of(folder.file("Pelmos")) & 07777, 0640u);
  EXPECT_EQ(permission_bits_of(folder.file("PelmosG")) & 07777, 0604u);
  EXPECT_TRUE(SameBytes(masked_golden("top_month_first.PelmosG"), folder.written("PelmosG")));
}

}  // namespace
}  // namespace quorlix::test
