// DOS drive paths in a POSIX folder, whose names a DOS path may not reach as Windows
// names are reached.

#include "drive_path_fixture.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

// A POSIX folder can hold names that a DOS path cannot tell apart, and names with a
// colon and backslashes, which a DOS path without its drive's variable opens literally.
// Windows names hold no colon or backslash and no two names that differ only in case, so
// there is nothing of the kind to run there.
TEST(DrivePathRunTest, LiteralAndAmbiguousNamesOfAPosixFolder) {
  const RunCase cases[] = {
      {"ambiguous names are refused",
       "C:\\BBS\\FILES",
       Drive::Folder,
       {"c/bbs/Files.dat", "c/bbs/files.DAT"},
       "Error opening filebase C:\\BBS\\FILES.DAT\r\n"},
      {"unset variable opens the literal name",
       "C:\\BBS\\FILES",
       Drive::Unset,
       {"work/C:\\BBS\\FILES.DAT"},
       ""},
      {"empty variable opens the literal name",
       "C:\\BBS\\FILES",
       Drive::Empty,
       {"work/C:\\BBS\\FILES.DAT", "c/bbs/Files.dat", "c/bbs/files.DAT"},
       ""},
  };
  expect_opened_or_reported(cases);
}

}  // namespace
}  // namespace quorlix::test
