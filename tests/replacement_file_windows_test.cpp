// Replacing an output file on Windows: attributes instead of permission bits; a
// bulletin that a caller holds open while it is replaced; and, under wine, the Unix host
// beneath: its links, a folder it refuses to add files to, and Linux runs in a folder
// that Windows runs share.

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/replacement_file.h"
#include "platform/system_error.h"
#include "platform/windows_names.h"
#include "replacement_fixture.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

using platform::ReplacementFile;
using Reason = platform::ReplacementError::Reason;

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
  WaitBudget wait({}, &platform::pause_for);  // the run's
  platform::ReplacementError error;
  std::optional<ReplacementFile> file = ReplacementFile::create(target(), error, &wait);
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

bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The Unix path of a path on wine's drive Z:, the Unix root; empty for any other.
std::string unix_path_of(std::string path) {
  if (path.size() < 3 || (path[0] != 'Z' && path[0] != 'z') || path[1] != ':') return {};
  std::replace(path.begin(), path.end(), '\\', '/');
  return path.substr(2);
}

// Runs `script` with the shell of the Unix host that wine runs on, and waits for it.
// Wine starts a Unix program but gives back no process to wait on, so the script leaves
// its exit status in a file. Nothing when it could not start or did not end in time.
std::optional<int> run_on_unix_host(const std::string& script,
                                    std::chrono::seconds limit = std::chrono::seconds(60)) {
  const TempDir status_folder;
  const std::string status = unix_path_of(status_folder.file("status"));
  if (status.empty() || script.find('"') != std::string::npos) return std::nullopt;
  std::wstring line = platform::wide_from_oem(
      "Z:\\bin\\sh -c \"exec >/dev/null 2>&1; PATH=/usr/sbin:/usr/bin:/sbin:/bin; (" + script +
      "); echo $? > '" + status + ".part'; mv '" + status + ".part' '" + status + "'\"");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
    return std::nullopt;
  }
  if (process.hThread != nullptr) ::CloseHandle(process.hThread);
  if (process.hProcess != nullptr) ::CloseHandle(process.hProcess);
  for (const auto give_up = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < give_up;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    if (file_exists(status_folder.file("status"))) {
      return std::atoi(read_file(status_folder.file("status")).c_str());
    }
  }
  return std::nullopt;
}

// Wine shows a Unix link as the file it leads to, and a deletion by name deletes what it
// leads to. The sweep removes neither a link named like a stale temporary file nor what
// it leads to; a bulletin that is a link is replaced by name, as Windows replaces one.
TEST_F(ReplacementFileTest, UnixLinksUnderWineAreNeitherSweptNorFollowed) {
  if (!under_wine()) GTEST_SKIP() << "needs wine, where a Unix link shows as a plain file";
  const std::string folder = unix_path_of(dir_.path());
  ASSERT_FALSE(folder.empty()) << "the temporary folder is not on drive Z:";
  make_directory(dir_.file("elsewhere"));
  write_file(dir_.file("elsewhere/kept"), "someone's file\r\n");
  age_file(dir_.file("elsewhere/kept"), std::chrono::hours(24));
  write_file(dir_.file("elsewhere/linked"), "what the bulletin link leads to\r\n");
  const std::string ours_gone = ".Pelmos.4963b539410a.999999999.0.0.tmp";
  ASSERT_EQ(run_on_unix_host("cd '" + folder +
                             "' && ln -s elsewhere/kept .Pelmos.999999999.0.0.tmp && "
                             "ln -s elsewhere/kept " +
                             ours_gone + " && ln -s elsewhere/linked Pelmos"),
            0);

  EXPECT_TRUE(replace(target(), "new\r\n"));
  EXPECT_TRUE(SameBytes("someone's file\r\n", read_file(dir_.file("elsewhere/kept"))));
  EXPECT_TRUE(
      SameBytes("what the bulletin link leads to\r\n", read_file(dir_.file("elsewhere/linked"))));
  EXPECT_TRUE(SameBytes("new\r\n", read_file(target())));
  EXPECT_EQ(
      run_on_unix_host("test ! -L '" + folder + "/Pelmos' && test -L '" + folder +
                       "/.Pelmos.999999999.0.0.tmp' && test -L '" + folder + "/" + ours_gone + "'"),
      0);
  // The folder's removal deletes by name too.
  EXPECT_EQ(run_on_unix_host("rm -f '" + folder + "'/.Pelmos.*"), 0);
}

// A folder that refuses a new file for want of permission, while the bulletin itself
// opens for writing: the bulletin is written in place, and the replacement says so. Not
// through a Unix link, though, which Windows would not follow. (Root's Unix host makes
// the folder immutable, which refuses root too.)
TEST(ReplacementWineTest, FolderThatRefusesANewFileGetsTheBulletinInPlace) {
  if (!under_wine()) GTEST_SKIP() << "needs wine, whose Unix host can make a folder immutable";
  struct Case {
    const char* label;
    bool bulletin_is_link;
  };
  const Case cases[] = {{"bulletin", false}, {"bulletin that is a Unix link", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir dir;
    const std::string folder = dir.file("bulletins");
    const std::string unix_folder = unix_path_of(folder);
    ASSERT_FALSE(unix_folder.empty()) << "the temporary folder is not on drive Z:";
    make_directory(folder);
    const std::string linked = dir.file("linked");
    write_file(linked, "what the link leads to\r\n");
    const std::string pelmos = folder + "/Pelmos";
    if (c.bulletin_is_link) {
      ASSERT_EQ(run_on_unix_host("ln -s ../linked '" + unix_folder + "/Pelmos'"), 0);
    } else {
      write_file(pelmos, "old bulletin\r\n");
    }
    if (run_on_unix_host("chattr +i '" + unix_folder + "'") != 0) {
      GTEST_SKIP() << "the Unix host cannot make a folder immutable (root on ext4 or tmpfs can)";
    }
    const Replaced replaced = replace_noting(pelmos, "new\r\n");
    ASSERT_EQ(run_on_unix_host("chattr -i '" + unix_folder + "'"), 0);

    if (c.bulletin_is_link) {
      EXPECT_FALSE(replaced.started);
      EXPECT_EQ(text_of(replaced.error),
                text_of(expected_error(Reason::System, pelmos, ERROR_CANT_RESOLVE_FILENAME)));
      EXPECT_TRUE(SameBytes("what the link leads to\r\n", read_file(linked)));
      EXPECT_EQ(run_on_unix_host("rm '" + unix_folder + "/Pelmos'"), 0);
    } else {
      EXPECT_TRUE(replaced.committed) << text_of(replaced.error);
      ASSERT_TRUE(replaced.in_place.has_value());
      EXPECT_EQ(replaced.in_place->folder, folder);
      EXPECT_EQ(replaced.in_place->reason.code, DWORD{ERROR_ACCESS_DENIED})
          << platform::describe(replaced.in_place->reason);
      EXPECT_TRUE(SameBytes("new\r\n", read_file(pelmos)));
      EXPECT_EQ(list_directory(folder), std::vector<std::string>{"Pelmos"});
    }
  }
}

// A Linux run in a PID namespace of its own (a container), in the folder where this
// Windows process is writing a bulletin: the Windows process's number means nothing
// there, and its live temporary file must stay. The Linux build comes from the CI step
// that runs this test (QUORLIX_LINUX_PROGRAM).
TEST(SharedFolderTest, LinuxRunInItsOwnPidNamespaceLeavesALiveWindowsTemporaryAlone) {
  if (!under_wine()) GTEST_SKIP() << "needs wine, on the Linux host a Linux run can share";
  const char* linux_program = std::getenv("QUORLIX_LINUX_PROGRAM");
  if (linux_program == nullptr || *linux_program == '\0') {
    GTEST_SKIP() << "needs the Linux build's quorlix in QUORLIX_LINUX_PROGRAM, as CI sets it";
  }
  if (run_on_unix_host("unshare --pid --fork --mount-proc true") != 0) {
    GTEST_SKIP() << "the Unix host gives no PID namespace (unshare needs root)";
  }
  const TempDir dir;
  const std::string folder = unix_path_of(dir.path());
  ASSERT_FALSE(folder.empty()) << "the temporary folder is not on drive Z:";
  write_bbs(dir.path());
  write_file(dir.file("Pelmos"), "old\r\n");
  // What a killed run left a day ago goes, which shows that the Linux run swept here.
  const std::string abandoned = dir.file(".Pelmos.999999999.0.0.tmp");
  write_file(abandoned, "left behind");
  age_file(abandoned, std::chrono::hours(24));

  std::optional<ReplacementFile> file = ReplacementFile::create(dir.file("Pelmos"));
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("written under wine\r\n"));
  EXPECT_EQ(run_on_unix_host("cd '" + folder + "' && unshare --pid --fork --mount-proc '" +
                             linux_program + "' KWIX.DAT 3"),
            0);
  EXPECT_FALSE(file_exists(abandoned));
  ASSERT_TRUE(file->commit()) << text_of(file->error());
  EXPECT_TRUE(SameBytes("written under wine\r\n", read_file(dir.file("Pelmos"))));
  EXPECT_EQ(list_directory(dir.path()), kFolderAfterRun);
}

}  // namespace
}  // namespace quorlix::test
