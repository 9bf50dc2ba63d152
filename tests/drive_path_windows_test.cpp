// DOS drive paths on Windows, where a drive letter is also one of the PC's own drives:
// without its variable, a drive path opens as written.

#include <optional>
#include <string>

#include "test_support.h"

namespace quorlix::test {
namespace {

// "X:FILES" names FILES.DAT in the current folder of drive X:, which for a program
// started in a folder of that drive is that folder.
TEST(DrivePathRunWindowsTest, WithoutItsVariableADrivePathOpensAsWritten) {
  const TempDir dir;
  ASSERT_GE(dir.path().size(), 2u);
  ASSERT_EQ(dir.path()[1], ':') << "the temporary folder is on no drive: " << dir.path();
  const char drive = dir.path()[0];
  const std::string variable = std::string("QUORLIX_DRIVE_") + drive;
  const std::string line_41 = std::string(1, drive) + ":FILES";
  make_directory(dir.file("work"));
  make_directory(dir.file("emulated"));
  write_file(dir.file("work/FILES.DAT"), make_filebase({7, 3}));
  write_file(dir.file("KWIX.DAT"), make_config(line_41, "Drive Test BBS", "0"));

  struct Case {
    const char* name;
    std::optional<std::string> folder;
    bool opens;
  };
  const Case cases[] = {
      {"variable unset", std::nullopt, true},
      {"variable empty", "", true},
      {"variable set: looked up in its folder", dir.file("emulated"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result =
        run_quorlix({dir.file("KWIX.DAT"), "20"},
                    {.working_directory = dir.file("work"), .environment = {{variable, c.folder}}});
    if (c.opens) {
      EXPECT_TRUE(RanWhole(result));
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_TRUE(SameBytes(std::string(kBanner) + "Error opening filebase " + line_41 + ".DAT\r\n",
                            result.output));
    }
  }
}

}  // namespace
}  // namespace quorlix::test
