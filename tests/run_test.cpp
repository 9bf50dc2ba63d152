/*
 * Checks the command line from outside: the program runs in a temporary BBS folder, and its exit
 * status and console bytes are compared with exact expected text. Each fixture test starts from a
 * folder that works, then varies the arguments or overwrites one of its files, so a refusal comes
 * from that change. The presence or content of Pelmos shows whether a run got as far as writing.
 * One suite needs no folder and calls the entry count parser directly, to see the number read and
 * not just whether it was accepted.
 */
#include <optional>
#include <string>
#include <vector>

#include "app/entry_count.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

const std::string kUsage =
    "Usage: Quorlix pathname-to-kwix-dat number-of-files [IDs-to-exclude..]\n\r";
const std::string kBadExclusions =
    "Incorrect exclusion IDs (at most 20 IDs of at most 4 characters)\n\r";
// What a good run with a one-record filebase prints after the banner.
const std::string kOneRecordRun = "\rFilebase scan progress: 00%" + std::string(kCompletionLine) +
                                  std::string(kWriting) + std::string(kOk);

// A BBS folder holding KWIX.DAT, whose line 41 names FILES, and FILES.DAT with one
// record; runs happen inside it.
class RunTest : public ::testing::Test {
 protected:
  // Googletest builds a new fixture for each test, so a test may overwrite KWIX.DAT or FILES.DAT
  // without affecting the next one.
  void SetUp() override { write_test_bbs(dir_.path(), make_filebase({5})); }

  // The working directory is what lets tests pass a bare KWIX.DAT and then look for Pelmos in
  // dir_.
  ProcessResult run(const std::vector<std::string>& arguments) const {
    return run_quorlix(arguments, {.working_directory = dir_.path()});
  }

  TempDir dir_;
};

TEST_F(RunTest, FewerThanTwoArgumentsPrintUsage) {
  for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"KWIX.DAT"}}) {
    SCOPED_TRACE(arguments.size());
    const ProcessResult result = run(arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(SameBytes(std::string(kBanner) + kUsage, result.output));
  }
  EXPECT_FALSE(file_exists(dir_.file("Pelmos")));
}

// --help and --version as the only argument; any other command line keeps its meaning.
TEST_F(RunTest, HelpAndVersionAloneAreAnswered) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    std::string output;
  };
  // Only the two long spellings are options. A lone -h or -V is one argument too few and gets the
  // usage line, while --help or --version followed by another word is taken as the configuration's
  // path, which cannot be opened. The --version answer is also the one output here without the
  // banner.
  const Case cases[] = {
      {{"--version"}, 0, "quorlix " QUORLIX_VERSION "\n"},
      {{"-h"}, 1, std::string(kBanner) + kUsage},
      {{"-V"}, 1, std::string(kBanner) + kUsage},
      {{"--help", "KWIX.DAT"}, 1, std::string(kBanner) + "Unable to open --help\n\r"},
      {{"--version", "20"}, 1, std::string(kBanner) + "Unable to open --version\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " ..." : ""));
    const ProcessResult result = run(c.arguments);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_TRUE(SameBytes(c.output, result.output));
  }
}

// After the banner and the usage line, --help names the manual, every environment variable
// the program reads and the exit statuses, in console lines that fit 80 columns.
TEST_F(RunTest, HelpNamesTheManualTheEnvironmentAndTheExitStatuses) {
  const ProcessResult result = run({"--help"});
  EXPECT_EQ(result.exit_status, 0);
  const std::string head = std::string(kBanner) + kUsage;
  ASSERT_TRUE(result.output.starts_with(head)) << escaped(result.output);
  const std::string help = result.output.substr(head.size());
  // The spaces in "TZ " and " 1 " are part of the search, so that a longer word or number does not
  // match by accident.
  for (const char* words : {"man quorlix", "TZ ", "QUORLIX_DRIVE_<letter>", "QUORLIX_HISTORY",
                            "QUORLIX_WINDOW_DAYS", "Exit status: 0", " 1 "}) {
    EXPECT_NE(help.find(words), std::string::npos) << words;
  }
  ASSERT_TRUE(help.ends_with(kConsoleEnd)) << escaped(help);
  // Each pass takes the text up to the next kConsoleEnd and resumes after it. As the help was just
  // shown to end with that terminator, the last pass lands exactly on help.size() and the loop
  // stops.
  for (std::size_t at = 0; at < help.size();) {
    const std::size_t end = help.find(kConsoleEnd, at);
    ASSERT_NE(end, std::string::npos) << escaped(help.substr(at));
    const std::string line = help.substr(at, end - at);
    EXPECT_LE(line.size(), 80u) << line;
    // A lone CR or LF left inside a line would mean that some line ends differently from the rest.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << escaped(line);
    at = end + kConsoleEnd.size();
  }
}

TEST_F(RunTest, MissingConfigurationNamesTheArgumentAsTyped) {
  // "." exists but is a folder, and must be reported just like a missing file.
  for (const std::string path : {"NOWHERE.DAT", "./sub dir/KWIX.DAT", "."}) {
    SCOPED_TRACE(path);
    const ProcessResult result = run({path, "20"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(SameBytes(std::string(kBanner) + "Unable to open " + path + "\n\r", result.output));
  }
}

TEST_F(RunTest, MissingFilebaseIsReportedBeforeTheEntriesValue) {
  write_file(dir_.file("KWIX.DAT"), make_config("  MISSING", "Test BBS", "0"));
  // "0" and "abc" would be refused by themselves; getting the filebase message for them too proves
  // which check comes first.
  for (const std::string entries : {"20", "0", "abc"}) {
    SCOPED_TRACE(entries);
    const ProcessResult result = run({"KWIX.DAT", entries});
    EXPECT_EQ(result.exit_status, 1);
    // The buffered text stream writes its LF as CR LF; the path keeps its spaces.
    EXPECT_TRUE(SameBytes(std::string(kBanner) + "Error opening filebase   MISSING.DAT\r\n",
                          result.output));
  }
  EXPECT_FALSE(file_exists(dir_.file("Pelmos")));
}

TEST_F(RunTest, FilebasePathWithLeadingSpacesOpens) {
  write_file(dir_.file("KWIX.DAT"), make_config("   FILES", "Test BBS", "0"));
  const ProcessResult result = run({"KWIX.DAT", "20"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(SameBytes(std::string(kBanner) + kOneRecordRun, result.output));
}

TEST_F(RunTest, EntriesValueIsJudgedOnTheWholeNumber) {
  struct Case {
    std::string entries;
    bool accepted;
  };
  // The accepted range is 1 to 5000. Leading zeros do not change the value, so the long 5001 is
  // still refused, and thirty nines, too large for 64 bits, must not wrap round into the range.
  const std::vector<Case> cases = {
      {"0", false},    {"5001", false}, {"-5", false}, {std::string(30, '9'), false},
      {"abc", false},  {"", false},     {"-0", false}, {"00000000000000000005001", false},
      {"5000", true},  {"+7", true},    {"007", true}, {"12abc", true},
      {" \t12", true}, {"1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("entries value \"" + c.entries + "\"");
    const ProcessResult result = run({"KWIX.DAT", c.entries});
    EXPECT_EQ(result.exit_status, c.accepted ? 0 : 1);
    EXPECT_TRUE(
        SameBytes(std::string(kBanner) + (c.accepted ? kOneRecordRun : std::string(kBadEntries)),
                  result.output));
    EXPECT_EQ(file_exists(dir_.file("Pelmos")), c.accepted);
    // All cases share one folder. A Pelmos left by an accepted run would satisfy the check of the
    // next accepted case, or fail a refused one, whatever that run did.
    std::remove(dir_.file("Pelmos").c_str());
  }
}

TEST(EntryCountTest, ReadsTheNumberWritten) {
  struct Case {
    std::string text;
    std::optional<std::uint16_t> value;
    bool text_ignored;
  };
  // Reading stops at the first character that is not a digit: "1e3" gives 1 with "e3" ignored, and
  // even the trailing space of "7 " counts as ignored text. Leading white space and a single sign
  // do not. Where no value is expected, the flag is not compared.
  const Case cases[] = {
      {"+7", 7, false},
      {"007", 7, false},
      {" 7", 7, false},
      {"\v\f\r\n 5000", 5000, false},
      {"12abc", 12, true},
      {"1e3", 1, true},
      {"1 2", 1, true},
      {"7 ", 7, true},
      {"+-7", std::nullopt, false},
      {std::string(10000, '1'), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + escaped(c.text) + "\"");
    const std::optional<EntryCount> read = parse_entry_count(c.text);
    EXPECT_EQ(read ? std::optional<std::uint16_t>(read->value) : std::nullopt, c.value);
    if (read) {
      EXPECT_EQ(read->text_ignored, c.text_ignored);
    }
  }
}

TEST_F(RunTest, TooManyOrTooLongExclusionIdsAreRefused) {
  std::vector<std::string> twenty_one = {"KWIX.DAT", "20"};
  // I0 to I20 have at most three characters, so only their number can cause the refusal.
  for (int i = 0; i < 21; ++i) twenty_one.push_back("I" + std::to_string(i));
  // Dropping the last element leaves the two leading arguments and exactly 20 IDs.
  std::vector<std::string> twenty(twenty_one.begin(), twenty_one.end() - 1);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"21 IDs", twenty_one, false},
      {"20 IDs", twenty, true},
      {"a 5-byte ID", {"KWIX.DAT", "20", "AB", "ABCDE"}, false},
      {"4-byte and empty IDs", {"KWIX.DAT", "20", "ABCD", ""}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = run(c.arguments);
    EXPECT_EQ(result.exit_status, c.accepted ? 0 : 1);
    EXPECT_TRUE(SameBytes(std::string(kBanner) + (c.accepted ? kOneRecordRun : kBadExclusions),
                          result.output));
  }
}

// Only the IDs from the command line are upper-cased, not those in the records: the argument ab1c
// becomes AB1C and excludes UPPER.ZIP, while the record that stores ab1c stays listed. The byte
// 0x8e still matches itself, and AB survives because an ID must match whole, not as a prefix.
TEST_F(RunTest, IdsAreUpperCasedBeforeTheyAreCompared) {
  std::string filebase;
  filebase += make_record(
      {.file_name = "UPPER.ZIP", .download_count = 9, .id_code = "AB1C", .description = {"upper"}});
  filebase += make_record(
      {.file_name = "LOWER.ZIP", .download_count = 8, .id_code = "ab1c", .description = {"lower"}});
  filebase += make_record({.file_name = "HIGH\x8e.ZIP",
                           .download_count = 7,
                           .id_code = "\x8e",
                           .description = {"high"}});
  filebase += make_record(
      {.file_name = "KEPT.ZIP", .download_count = 6, .id_code = "AB", .description = {"kept"}});
  write_file(dir_.file("FILES.DAT"), filebase);
  const ProcessResult result = run({"KWIX.DAT", "20", "ab1c", "\x8e"});
  ASSERT_EQ(result.exit_status, 0);
  const std::string bulletin = read_file(dir_.file("Pelmos"));
  EXPECT_EQ(bulletin.find("UPPER.ZIP"), std::string::npos);
  EXPECT_EQ(bulletin.find("HIGH\x8e.ZIP"), std::string::npos);
  // Ranks are given after exclusion: with the counts 9 and 7 gone, 8 and 6 take places 1 and 2
  // without a gap.
  EXPECT_NE(bulletin.find("   1. LOWER.ZIP       8 "), std::string::npos);
  EXPECT_NE(bulletin.find("   2. KEPT.ZIP        6 "), std::string::npos);
}

}  // namespace
}  // namespace quorlix::test
