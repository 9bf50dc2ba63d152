// Faults from outside the program on Windows: the BBS, or the emulator it runs in, holding
// its files open, locked or changing while the run reads them; and a filebase that is a
// device.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/read_only_file.h"
#include "platform/windows_calls.h"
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

// Every handle the run opens to `watched`, with the access asked for, and whether any of
// them was opened, or reopened, for reading.
struct WatchedOpens {
  std::wstring watched;
  std::vector<HANDLE> looks;
  int looked = 0;
  int read = 0;
};
WatchedOpens* watched_opens = nullptr;

HANDLE WINAPI watching_create_file(LPCWSTR name, DWORD access, DWORD sharing,
                                   LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                   HANDLE template_file) {
  const HANDLE handle =
      ::CreateFileW(name, access, sharing, security, disposition, flags, template_file);
  WatchedOpens& opens = *watched_opens;
  const std::wstring_view opened = name;
  if (opened.size() >= opens.watched.size() &&
      ::CompareStringOrdinal(opened.data() + opened.size() - opens.watched.size(),
                             static_cast<int>(opens.watched.size()), opens.watched.c_str(),
                             static_cast<int>(opens.watched.size()), TRUE) == CSTR_EQUAL) {
    if ((access & (GENERIC_READ | FILE_READ_DATA)) != 0) {
      ++opens.read;
    } else {
      ++opens.looked;
      opens.looks.push_back(handle);
    }
  }
  return handle;
}

HANDLE WINAPI watching_reopen_file(HANDLE original, DWORD access, DWORD sharing, DWORD flags) {
  for (const HANDLE look : watched_opens->looks) {
    if (look == original) ++watched_opens->read;
  }
  return ::ReOpenFile(original, access, sharing, flags);
}

// Opening a device can act on it (a console waits for someone to type, a serial port is
// claimed): a filebase that DOS's device names name is looked at, found not to be a
// file, and never opened for reading. A DOS device name keeps its meaning with an
// extension, so line 41 naming CON opens CON.DAT, the console.
TEST(FilebaseLookTest, DeviceNamesAreNeverOpenedForReading) {
  for (const char* device : {"CON", "COM1"}) {
    SCOPED_TRACE(device);
    const TempDir dir;
    write_file(dir.file("KWIX.DAT"), make_config(device, "Test BBS", "0"));
    const std::string filebase = std::string(device) + ".DAT";
    WatchedOpens opens{.watched = platform::wide_from_oem(filebase), .looks = {}};
    watched_opens = &opens;
    const platform::WindowsCalls saved = platform::windows_calls();
    platform::windows_calls().create_file = &watching_create_file;
    platform::windows_calls().reopen_file = &watching_reopen_file;
    const RunOutput output = run_in_process(dir.path(), {"KWIX.DAT", "5"});
    platform::windows_calls() = saved;
    watched_opens = nullptr;

    EXPECT_EQ(opens.read, 0);
    EXPECT_EQ(output.status, 1);
    EXPECT_TRUE(SameBytes(std::string(kBanner) + "Error opening filebase " + filebase + "\r\n",
                          output.console));
    EXPECT_TRUE(output.errors.starts_with("quorlix: " + filebase)) << output.errors;
  }
}

}  // namespace
}  // namespace quorlix::test
