// DOS drive paths resolved inside the host folders that QUORLIX_DRIVE_<letter> names.

#include "filebase/drive_path.h"

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drive_path_fixture.h"
#include "platform/host_lookup.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

using namespace std::string_view_literals;
using Outcome = DrivePath::Outcome;

// A drive folder with names in mixed case, and one file beside it that no path on the
// drive may reach.
class DrivePathTest : public ::testing::Test {
 protected:
  DrivePathTest() {
    // The hex escape in the third name ends at the dot, because a dot is not a hex digit; a letter
    // from a to f straight after \xE9 would be read as part of the escape.
    for (const char* name : {"c/bbs/files.dat", "c/ROOT.DAT", "c/a\xE9.dat", "SECRET.DAT"}) {
      put_file(dir_.file(name), name);
    }
    // D: is the same folder as C: but ends in a slash, E: is set but empty, and Z: names a folder
    // that is never made. F: is left out on purpose, so that a test can use it as the unset drive.
    folders_ = {
        {"QUORLIX_DRIVE_C", drive()},
        {"QUORLIX_DRIVE_D", drive() + "/"},
        {"QUORLIX_DRIVE_E", ""},
        {"QUORLIX_DRIVE_Z", dir_.file("absent")},
    };
  }

  std::string drive() const { return dir_.file("c"); }

  // Runs the real translation with the map standing in for the environment, so no test depends on
  // the variables of the host, while the folder listings come from the real disk.
  DrivePath translate(std::string_view path) {
    return translate_drive_path(
        path,
        [this](const std::string& name) -> std::optional<std::string> {
          const auto found = folders_.find(name);
          // Unset gives nullopt and set-but-empty gives an empty string, so the translation sees
          // F: and E: as different answers, though it must leave the paths of both alone.
          if (found == folders_.end()) return std::nullopt;
          return found->second;
        },
        [](const std::string& folder) { return platform::folder_entry_names(folder); });
  }

  struct Case {
    std::string_view name;
    std::string_view dos_path;
    Outcome outcome;
    std::string_view host_path;  // inside the C: folder, when found
  };

  // Checks use EXPECT, so one failing row does not hide the rows after it; the trace names the
  // row.
  void expect_resolved(std::span<const Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const DrivePath result = translate(c.dos_path);
      EXPECT_EQ(result.outcome, c.outcome);
      // Missing and Malformed paths must not be opened at all. NotTranslated is openable too, but
      // it has its own test, as its host path is the input.
      EXPECT_EQ(result.openable(), c.outcome == Outcome::Found);
      if (c.outcome == Outcome::Found) {
        // The expected path has the host's spelling, not the caller's: C:\BBS\FILES.DAT must give
        // bbs/files.dat under the folder. On a host that ignores case the existence check below
        // would pass for either spelling, so only this comparison catches a wrong one. For D: it
        // also shows that the folder's own trailing slash is not doubled.
        EXPECT_EQ(result.host_path, drive() + "/" + std::string(c.host_path));
        EXPECT_TRUE(file_exists(result.host_path));
      }
    }
  }

  TempDir dir_;
  std::map<std::string, std::string> folders_;
};

TEST_F(DrivePathTest, ResolvesInsideTheDriveFolder) {
  // SECRET.DAT really exists beside the drive folder, so a walk that climbed out would report
  // Found. In C:\BBS\..\..\SECRET.DAT the first dot-dot returns to the root, the second stays
  // there, and the name is then sought inside the drive folder. Bytes 0xC9 and 0xE9 differ by
  // 0x20, as ASCII upper and lower case do, so folding by that bit alone would wrongly match them.
  // The NUL row needs its sv suffix: a plain literal would be cut at the NUL before the
  // translation saw it.
  const Case cases[] = {
      {"upper case finds lower case", "C:\\BBS\\FILES.DAT", Outcome::Found, "bbs/files.dat"},
      {"lower-case drive letter", "c:\\bbs\\Files.Dat", Outcome::Found, "bbs/files.dat"},
      {"forward slashes", "C:/BBS/FILES.DAT", Outcome::Found, "bbs/files.dat"},
      {"mixed separators", "C:\\BBS/FILES.DAT", Outcome::Found, "bbs/files.dat"},
      {"no backslash after the colon", "C:ROOT.DAT", Outcome::Found, "ROOT.DAT"},
      {"relative to the root", "C:BBS\\FILES.DAT", Outcome::Found, "bbs/files.dat"},
      {"folder given with a trailing slash", "D:\\BBS\\FILES.DAT", Outcome::Found, "bbs/files.dat"},
      {"dot components stay", "C:\\.\\BBS\\.\\FILES.DAT", Outcome::Found, "bbs/files.dat"},
      {"dot-dot goes up", "C:\\BBS\\..\\BBS\\FILES.DAT", Outcome::Found, "bbs/files.dat"},
      {"dot-dot at the root stays", "C:\\..\\ROOT.DAT", Outcome::Found, "ROOT.DAT"},
      {"dot-dots at the root stay", "C:\\..\\..\\BBS\\FILES.DAT", Outcome::Found, "bbs/files.dat"},
      {"dot-dot cannot leave the root", "C:\\..\\SECRET.DAT", Outcome::Missing, ""},
      {"dot-dots cannot leave the root", "C:\\BBS\\..\\..\\SECRET.DAT", Outcome::Missing, ""},
      {"dot-dot without backslash", "C:..\\SECRET.DAT", Outcome::Missing, ""},
      {"no such file", "C:\\BBS\\MISSING.DAT", Outcome::Missing, ""},
      {"a file where a folder must be", "C:\\BBS\\FILES.DAT\\X.DAT", Outcome::Missing, ""},
      {"only ASCII letters fold", "C:\\A\xC9.DAT", Outcome::Missing, ""},
      {"ASCII letters fold beside others", "C:\\A\xE9.DAT", Outcome::Found, "a\xE9.dat"},
      {"doubled separator", "C:\\BBS\\\\FILES.DAT", Outcome::Malformed, ""},
      {"trailing separator", "C:\\BBS\\FILES.DAT\\", Outcome::Malformed, ""},
      {"the path ends at a NUL", "C:\\BBS\\FILES.DAT\0\\X"sv, Outcome::Found, "bbs/files.dat"},
      {"drive folder missing", "Z:\\FILES.DAT", Outcome::Missing, ""},
  };
  expect_resolved(cases);
}

// Names that differ only in case, as an emulator's drive folder on a POSIX host can hold
// them, from a listing handed in: every host's folders need not hold them for the lookup
// to be tested there.
TEST(DrivePathListingTest, ExactNameWinsAndNamesThatDifferOnlyInCaseAreRefused) {
  // Only folders are keys; a file appears just as a name in its parent's list, so asking for the
  // listing of a file gives nullopt.
  const std::map<std::string, std::vector<std::string>> folders = {
      {"/c", {"exact", "trio", "twin", "Area", "AREA"}},
      {"/c/exact", {"NODES.DAT", "nodes.dat"}},
      {"/c/trio", {"Nodes.dat", "nodes.dat", "NODES.DAT"}},
      {"/c/twin", {"Files.dat", "files.DAT"}},
      {"/c/Area", {"F.DAT"}},
      {"/c/AREA", {"F.DAT"}},
  };
  const auto list = [&](const std::string& folder) -> std::optional<std::vector<std::string>> {
    const auto found = folders.find(folder);
    if (found == folders.end()) return std::nullopt;
    return found->second;
  };
  const auto drive_c = [](const std::string& name) -> std::optional<std::string> {
    if (name == kDriveC) return "/c";
    return std::nullopt;
  };
  // Here host_path is the whole path, and it is compared for every row, so an Ambiguous result
  // must leave it empty.
  const struct {
    std::string_view name;
    std::string_view dos_path;
    Outcome outcome;
    std::string_view host_path;  // when found
  } cases[] = {
      {"exact upper-case name wins", "C:\\EXACT\\NODES.DAT", Outcome::Found, "/c/exact/NODES.DAT"},
      {"exact lower-case name wins", "C:\\EXACT\\nodes.dat", Outcome::Found, "/c/exact/nodes.dat"},
      {"exact name wins over two folded ones", "C:\\TRIO\\NODES.DAT", Outcome::Found,
       "/c/trio/NODES.DAT"},
      {"two folded names, no exact one", "C:\\EXACT\\Nodes.Dat", Outcome::Ambiguous, ""},
      {"two folded names in another case", "C:\\TWIN\\FILES.DAT", Outcome::Ambiguous, ""},
      {"exact folder wins", "C:\\AREA\\F.DAT", Outcome::Found, "/c/AREA/F.DAT"},
      {"other exact folder wins", "C:\\Area\\F.DAT", Outcome::Found, "/c/Area/F.DAT"},
      {"two folded folders", "C:\\area\\F.DAT", Outcome::Ambiguous, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The exact-name rule holds for each component in turn. C:\TRIO\NODES.DAT first folds to the
    // single folder trio, then takes NODES.DAT over two other spellings; C:\area\F.DAT is refused
    // at the folder already, although F.DAT is in both candidates.
    const DrivePath result = translate_drive_path(c.dos_path, drive_c, list);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.host_path, c.host_path);
  }
}

TEST_F(DrivePathTest, LeavesEveryOtherPathAsItIs) {
  const std::string_view paths[] = {
      "E:\\BBS\\FILES.DAT",  // the drive's variable is empty
      "F:\\BBS\\FILES.DAT",  // the drive's variable is unset
      "BBS\\FILES.DAT",
      "\\BBS\\FILES.DAT",
      "/srv/bbs/c/bbs/files.dat",
      "1:\\FILES.DAT",
      "CC:\\FILES.DAT",
      " C:\\BBS\\FILES.DAT",  // leading spaces are the caller's to skip
      "C",
      "",
      "F:\\FILES.DAT\0X"sv,
  };
  for (const std::string_view path : paths) {
    SCOPED_TRACE(escaped(path));
    const DrivePath result = translate(path);
    EXPECT_EQ(result.outcome, Outcome::NotTranslated);
    EXPECT_TRUE(result.openable());
    // An untranslated path comes back byte for byte. The last one keeps all 14 bytes, its NUL and
    // the X after it included, whereas a translated path ends at the NUL.
    EXPECT_TRUE(SameBytes(path, result.host_path));
  }
}

// `text` with the contents of line `line_number` (counted from 1) replaced, its line end
// kept.
std::string with_line(std::string text, int line_number, std::string_view contents) {
  std::size_t start = 0;
  for (int line = 1; line < line_number; ++line) start = text.find('\n', start) + 1;
  // Stopping at either CR or LF keeps a CRLF whole. On a last line without an end, the search
  // gives npos and the replacement runs to the end of the text.
  const std::size_t end = text.find_first_of("\r\n", start);
  return text.replace(start, end - start, contents);
}

TEST(DrivePathRunTest, DrivePathWritesTheSameBulletinsAsAHostPath) {
  const std::string example = source_folder() + "/examples/bbs/";
  const std::string config = read_file(example + "KWIX.DAT");
  const std::string filebase = read_file(example + "FILES.DAT");

  // The example as shipped: line 41 names FILES.DAT beside the configuration.
  TempDir host;
  write_file(host.file("KWIX.DAT"), config);
  write_file(host.file("FILES.DAT"), filebase);
  // The variable is removed for this run, so a value set on the developer's machine cannot affect
  // it.
  const ProcessResult host_run = run_quorlix(
      {"KWIX.DAT", "20", "ADLT"},
      {.working_directory = host.path(), .environment = {{std::string(kDriveC), std::nullopt}}});
  ASSERT_EQ(host_run.exit_status, 0) << escaped(host_run.output);

  // The same BBS inside an emulator's C: drive, stored in lower case on the host.
  TempDir emulated;
  put_file(emulated.file("c/bbs/files.dat"), filebase);
  write_file(emulated.file("KWIX.DAT"), with_line(config, 41, "C:\\BBS\\FILES"));
  // An empty working folder of its own ensures that the filebase can be found only through the
  // drive, and it receives the bulletins.
  make_directory(emulated.file("run"));
  const ProcessResult drive_run =
      run_quorlix({emulated.file("KWIX.DAT"), "20", "ADLT"},
                  {.working_directory = emulated.file("run"),
                   .environment = {{std::string(kDriveC), emulated.file("c")}}});
  ASSERT_EQ(drive_run.exit_status, 0) << escaped(drive_run.output);

  EXPECT_TRUE(SameBytes(host_run.output, drive_run.output));
  for (const char* bulletin : {"Pelmos", "PelmosG"}) {
    SCOPED_TRACE(bulletin);
    const std::string expected = read_file(host.file(bulletin));
    // Guards the comparison below, which leaves out the time stamp because the two runs happen at
    // different moments.
    ASSERT_NE(expected.find("Bulletin updated: "), std::string::npos);
    EXPECT_TRUE(SameBytes(without_time_stamp(expected),
                          without_time_stamp(read_file(emulated.file("run/") + bulletin))));
  }
  // The run must leave nothing in the emulated drive and must not rename the filebase to upper
  // case.
  EXPECT_EQ(list_directory(emulated.file("c/bbs")), std::vector<std::string>{"files.dat"});
}

TEST(DrivePathRunTest, OpensOrReportsThePathAsConfigured) {
  // An empty message means that the filebase opens. Messages show the path as configured, not the
  // host path: with two leading spaces configured, three stand after "filebase", the first being
  // the message's own. The dot-dot row puts a FILES.DAT beside the drive folder and another in
  // work, so climbing out of the drive would find a file instead of giving the error.
  const RunCase cases[] = {
      {"drive path in another case", "C:\\BBS\\FILES", Drive::Folder, {"c/bbs/files.dat"}, ""},
      {"leading spaces skipped before translation",
       "  C:\\BBS\\FILES",
       Drive::Folder,
       {"c/bbs/files.dat"},
       ""},
      {"message keeps the leading spaces",
       "  C:\\BBS\\FILES",
       Drive::Folder,
       {"c/bbs/other.dat"},
       "Error opening filebase   C:\\BBS\\FILES.DAT\r\n"},
      {"missing file",
       "C:\\BBS\\FILES",
       Drive::Folder,
       {"c/bbs/other.dat"},
       "Error opening filebase C:\\BBS\\FILES.DAT\r\n"},
      {"dot-dot cannot reach beside the drive",
       "C:\\..\\FILES",
       Drive::Folder,
       {"FILES.DAT", "work/FILES.DAT", "c/bbs/files.dat"},
       "Error opening filebase C:\\..\\FILES.DAT\r\n"},
      {"unset variable: the literal path is missing",
       "C:\\BBS\\FILES",
       Drive::Unset,
       {"c/bbs/files.dat"},
       "Error opening filebase C:\\BBS\\FILES.DAT\r\n"},
  };
  expect_opened_or_reported(cases);
}

}  // namespace
}  // namespace quorlix::test
