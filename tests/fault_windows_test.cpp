// Faults from outside the program on Windows: the BBS, or the emulator it runs in, holding
// its files open, locked or changing while the run reads them.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/read_only_file.h"
#include "platform/windows_names.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

// The BBS's configuration and a filebase of three files beside it.
class BbsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { write_test_bbs(dir_.path(), make_filebase({30, 20, 10})); }

  // Opens a file as a DOS emulator opens the BBS's files: for reading and writing,
  // sharing reading and writing with others.
  HANDLE open_as_the_bbs(std::string_view name, DWORD sharing) const {
    return ::CreateFileW(platform::windows_path(dir_.file(name)).c_str(),
                         GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  TempDir dir_;
};

TEST_F(BbsFilesTest, FilesTheBbsHoldsOpenDoNotStopTheRun) {
  struct Case {
    const char* name;
    DWORD sharing;
  };
  const Case cases[] = {
      {"sharing reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"sharing everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HANDLE> held;
    for (const char* name : {"KWIX.DAT", "FILES.DAT"}) {
      held.push_back(open_as_the_bbs(name, c.sharing));
      ASSERT_NE(held.back(), INVALID_HANDLE_VALUE) << name;
    }
    const ProcessResult result = run_quorlix(
        {"KWIX.DAT", "2"}, {.working_directory = dir_.path(), .time_limit_seconds = 60});
    for (const HANDLE handle : held) ::CloseHandle(handle);
    EXPECT_TRUE(RanWhole(result));
    EXPECT_NE(read_file(dir_.file("Pelmos")).find("FILE0000.ZIP"), std::string::npos);
  }
}

// While the run has the filebase open, the BBS can still shorten, extend and rename it:
// nothing the run does may take that from it, as a memory mapping would.
TEST_F(BbsFilesTest, TheBbsCanResizeAndRenameTheFilebaseWhileTheRunHasItOpen) {
  platform::ReadOnlyFile::OpenError error;
  std::optional<platform::ReadOnlyFile> reading = platform::ReadOnlyFile::open(
      dir_.file("FILES.DAT"), platform::ReadOnlyFile::Kind::RegularFile, error);
  ASSERT_TRUE(reading);
  const HANDLE bbs =
      open_as_the_bbs("FILES.DAT", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_NE(bbs, INVALID_HANDLE_VALUE);
  for (const LONGLONG size : {LONGLONG{kRecordBytes}, LONGLONG{10 * kRecordBytes}, LONGLONG{0}}) {
    SCOPED_TRACE(size);
    LARGE_INTEGER end{};
    end.QuadPart = size;
    EXPECT_TRUE(::SetFilePointerEx(bbs, end, nullptr, FILE_BEGIN));
    EXPECT_TRUE(::SetEndOfFile(bbs)) << "error " << ::GetLastError();
    EXPECT_EQ(reading->size(), static_cast<std::uint64_t>(size));
  }
  ::CloseHandle(bbs);
  EXPECT_TRUE(::MoveFileExW(platform::windows_path(dir_.file("FILES.DAT")).c_str(),
                            platform::windows_path(dir_.file("FILES.OLD")).c_str(), 0))
      << "error " << ::GetLastError();
}

}  // namespace
}  // namespace quorlix::test
