// Replacing an output file on Windows: attributes instead of permission bits, and a
// bulletin that a caller holds open while it is replaced.

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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

// The file's access list in SDDL text, empty when it cannot be read.
std::wstring access_list_of(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t* text = nullptr;
  std::wstring result;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    result = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return result;
}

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

// The access list an operator gave the bulletin, say one that lets only the BBS's own
// account read it, stays with the bulletin rather than the one the folder hands down.
TEST_F(ReplacementFileTest, ExistingTargetKeepsItsAccessList) {
  write_file(target(), "old\r\n");
  // The system and the administrators may do anything, everyone else no more than see
  // the file, and nothing is inherited.
  const wchar_t* const kSet = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x100080;;;WD)";
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(kSet, SDDL_REVISION_1, &wanted,
                                                                     nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL access_list = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(wanted, &present, &access_list, &defaulted));
  std::wstring path = platform::full_path(platform::windows_path(target()));
  const DWORD set = ::SetNamedSecurityInfoW(
      path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, access_list, nullptr);
  ::LocalFree(wanted);
  ASSERT_EQ(set, DWORD{ERROR_SUCCESS});
  const std::wstring before = access_list_of(path);
  write_file(dir_.file("Fresh"), "new\r\n");
  const std::wstring fresh =
      access_list_of(platform::full_path(platform::windows_path(dir_.file("Fresh"))));
  // Wine, for one, shows every file the list its host's permission bits give.
  if (before == fresh) {
    GTEST_SKIP() << "this host keeps no access list: " << platform::oem_from_wide(before);
  }
  std::filesystem::remove(host_path(dir_.file("Fresh")));

  ASSERT_TRUE(replace(target(), "new\r\n"));
  EXPECT_EQ(access_list_of(path), before);
  EXPECT_TRUE(SameBytes("new\r\n", read_file(target())));
  EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
}

}  // namespace
}  // namespace quorlix::test
