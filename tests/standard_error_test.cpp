// Standard error says why a run failed, one line for each failure the system or the files
// give a reason for, in the system's own words, a relative path named with the folder it
// was looked for in; a run that fails on its command line, or succeeds, leaves it empty
// but for warnings. Standard output stays as the BBS's console has always had it.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

class StandardErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { write_test_bbs(dir_.path(), make_filebase({5, 3})); }

  // The reason line for a relative path of the BBS folder.
  std::string reason(std::string_view name, std::string_view why) const {
    return reason_line(dir_.path(), name, why);
  }

  TempDir dir_;
};

TEST_F(StandardErrorTest, EachFailureSaysWhyInOneLine) {
  make_directory(dir_.file("CFGDIR"));
  make_directory(dir_.file("FOLDER.DAT"));
  make_directory(dir_.file("c"));
  write_file(dir_.file("MISSING.CFG"), make_config("MISSING", "Test BBS", "0"));
  write_file(dir_.file("FOLDER.CFG"), make_config("FOLDER", "Test BBS", "0"));
  write_file(dir_.file("DRIVE.CFG"), make_config("C:\\BBS\\FILES", "Test BBS", "0"));
  const std::string missing = platform::describe(FailingReads::missing_file_error());
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string console_end;
    std::string error;
  };
  const Case cases[] = {
      {"configuration missing",
       {"NOWHERE.DAT", "5"},
       "Unable to open NOWHERE.DAT\n\r",
       reason("NOWHERE.DAT", missing)},
      {"configuration a folder",
       {"CFGDIR", "5"},
       "Unable to open CFGDIR\n\r",
       reason("CFGDIR", "a folder, not a file")},
      {"filebase missing",
       {"MISSING.CFG", "5"},
       "Error opening filebase MISSING.DAT\r\n",
       reason("MISSING.DAT", missing)},
      {"filebase a folder",
       {"FOLDER.CFG", "5"},
       "Error opening filebase FOLDER.DAT\r\n",
       reason("FOLDER.DAT", "a folder, not a file")},
      {"filebase not on its drive",
       {"DRIVE.CFG", "5"},
       "Error opening filebase C:\\BBS\\FILES.DAT\r\n",
       "quorlix: C:\\BBS\\FILES.DAT: not found in the folder QUORLIX_DRIVE_C names, " +
           dir_.file("c") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = run_quorlix(
        c.arguments,
        {.working_directory = dir_.path(), .environment = {{"QUORLIX_DRIVE_C", dir_.file("c")}}});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.output.ends_with(c.console_end)) << escaped(result.output);
    EXPECT_TRUE(SameBytes(c.error, result.error_output));
  }
}

// The command line's own faults are said on the console already; a good run says nothing
// there, but that it read an entries value only in part.
TEST_F(StandardErrorTest, CommandLineAndGoodRunsLeaveItEmptyButForWarnings) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    std::string error;
  };
  const Case cases[] = {
      {{}, 1, ""},
      {{"KWIX.DAT", "0"}, 1, ""},
      {{"KWIX.DAT", "5", "TOOLONG"}, 1, ""},
      {{"KWIX.DAT", "+7"}, 0, ""},
      {{"KWIX.DAT", "007"}, 0, ""},
      {{"KWIX.DAT", " 7"}, 0, ""},
      {{"KWIX.DAT", "1e3"},
       0,
       "quorlix: warning: number-of-files \"1e3\" read as 1: what follows its digits is "
       "ignored\n"},
      {{"KWIX.DAT", "20abc"},
       0,
       "quorlix: warning: number-of-files \"20abc\" read as 20: what follows its digits is "
       "ignored\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.size() > 1 ? "\"" + c.arguments[1] + "\"" : "usage");
    const ProcessResult result = run_quorlix(c.arguments, {.working_directory = dir_.path()});
    EXPECT_EQ(result.exit_status, c.exit_status) << escaped(result.output);
    EXPECT_TRUE(SameBytes(c.error, result.error_output));
  }
}

}  // namespace
}  // namespace quorlix::test
