// Replacing an output file on Windows: attributes instead of permission bits, and a
// bulletin that a caller holds open while it is replaced.

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/replacement_file.h"
#include "platform/windows_names.h"
#include "replacement_fixture.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

using platform::ReplacementFile;

DWORD attributes_of(const std::string& path) {
  return ::GetFileAttributesW(platform::windows_path(path).c_str());
}

// Opens `path` for reading as a DOS program that denies others nothing but deletion
// does: the file can be read and written, but not renamed over or deleted.
HANDLE hold_open(const std::string& path) {
  return ::CreateFileW(platform::windows_path(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(ReplacementFileTest, ExistingTargetKeepsItsAttributes) {
  for (const DWORD kept : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_ARCHIVE},
                           DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    SCOPED_TRACE(kept);
    write_file(target(), "old\r\n");
    ASSERT_TRUE(::SetFileAttributesW(platform::windows_path(target()).c_str(), kept));
    // As the file system reports them: some add the archive attribute to every file.
    const DWORD before = attributes_of(target());
    ASSERT_EQ(before & kept, kept);
    ASSERT_TRUE(replace(target(), "new\r\n"));
    EXPECT_EQ(attributes_of(target()), before);
    EXPECT_TRUE(SameBytes("new\r\n", read_file(target())));
    EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
    ASSERT_TRUE(
        ::SetFileAttributesW(platform::windows_path(target()).c_str(), FILE_ATTRIBUTE_NORMAL));
  }
}

TEST_F(ReplacementFileTest, NewTargetIsNotHidden) {
  ASSERT_TRUE(replace(target(), "new\r\n"));
  const DWORD attributes = attributes_of(target());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u);
}

// A plain DOS open fails on a read-only file, whoever runs the program.
TEST_F(ReplacementFileTest, ReadOnlyTargetIsRefused) {
  write_file(target(), "old\r\n");
  ASSERT_TRUE(
      ::SetFileAttributesW(platform::windows_path(target()).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(ReplacementFile::create(target()).has_value());
  EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
  ::SetFileAttributesW(platform::windows_path(target()).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(SameBytes("old\r\n", read_file(target())));
}

// A caller reading the bulletin through the BBS for a moment: the replacement waits for
// it, and nothing is left beside the bulletin afterwards.
TEST_F(ReplacementFileTest, TargetHeldForAMomentIsReplacedOnceLetGo) {
  write_file(target(), "old\r\n");
  std::optional<ReplacementFile> file = ReplacementFile::create(target());
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("new\r\n"));
  const HANDLE held = hold_open(target());
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread reader([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ::CloseHandle(held);
  });
  const auto start = std::chrono::steady_clock::now();
  const bool committed = file->commit();
  const auto waited = std::chrono::steady_clock::now() - start;
  reader.join();
  EXPECT_TRUE(committed);
  EXPECT_GE(waited, std::chrono::milliseconds(600));
  EXPECT_TRUE(SameBytes("new\r\n", read_file(target())));
  EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
}

TEST_F(ReplacementFileTest, SymbolicLinkIsReplacedAtItsTarget) {
  GTEST_SKIP() << "links need a privilege on Windows; a bulletin there is a plain file";
}

TEST_F(ReplacementFileTest, DeviceBehindLinkIsWrittenInPlace) {
  GTEST_SKIP() << "no device files on Windows";
}

TEST_F(ReplacementFileTest, LinkThatCannotBeOpened) {
  GTEST_SKIP() << "links need a privilege on Windows; a bulletin there is a plain file";
}

}  // namespace
}  // namespace quorlix::test
