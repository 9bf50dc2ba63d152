// Bulletins on Windows, where a caller reading a bulletin through the BBS can hold it so
// that it cannot be replaced, and where a run is stopped by a console control event.

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows_names.h"
#include "test_support_windows.h"

namespace quorlix::test {
namespace {

using std::chrono::steady_clock;

// A BBS folder with old bulletins in it.
class HeldBulletinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_test_bbs(dir_.path(), make_filebase({30, 20, 10}));
    write_old_bulletins(dir_.path());
  }

  // Opens a bulletin as a DOS program reading it does: others may read and write it,
  // but not delete it or rename over it.
  HANDLE hold(std::string_view name) const {
    return ::CreateFileW(platform::windows_path(dir_.file(name)).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  TempDir dir_;
};

TEST_F(HeldBulletinTest, BulletinHeldThroughTheRetriesFailsTheRunAndStaysAsItWas) {
  struct Case {
    const char* held;
    std::string_view message;
    bool plain_written;
  };
  const Case cases[] = {
      {"Pelmos", "Unable to write output file pelmos\n\r", false},
      {"PelmosG", "Unable to write output file pelmosg\n\r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    write_file(dir_.file("Pelmos"), kOldPlain);
    const HANDLE held = hold(c.held);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto start = steady_clock::now();
    const ProcessResult result = run_quorlix({"KWIX.DAT", "3"}, {.working_directory = dir_.path()});
    const auto waited = steady_clock::now() - start;
    ::CloseHandle(held);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.output.ends_with(std::string(kWriting) + std::string(c.message)))
        << escaped(result.output);
    EXPECT_GE(waited, std::chrono::seconds(9)) << "gave up before the retries were spent";
    EXPECT_LT(waited, std::chrono::seconds(30));
    const std::string plain = read_file(dir_.file("Pelmos"));
    EXPECT_EQ(plain.find("Test BBS") != std::string::npos, c.plain_written) << escaped(plain);
    EXPECT_TRUE(SameBytes(kOldColour, read_file(dir_.file("PelmosG"))));
    EXPECT_EQ(list_directory(dir_.path()), kFolderAfterRun);
  }
}

// Ctrl+Break, Ctrl+C and closing the console all reach the program as a console control
// event, delivered on a thread of the system's. Here it comes while the run waits for a
// held bulletin, its temporary file finished beside it.
TEST_F(HeldBulletinTest, RunStoppedByAControlEventRemovesItsTemporaryFile) {
  const HANDLE held = hold("Pelmos");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::wstring line = L"\"" + platform::wide_path(QUORLIX_BINARY) + L"\" KWIX.DAT 3";
  const std::wstring folder = platform::windows_path(dir_.path());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, folder.c_str(), &startup, &process));

  bool temporary_seen = false;
  for (const auto give_up = steady_clock::now() + std::chrono::seconds(8);
       !temporary_seen && steady_clock::now() < give_up;) {
    for (const std::string& name : list_directory(dir_.path())) {
      temporary_seen = temporary_seen || name.starts_with(".Pelmos.");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The system's own way of delivering a control event, as a console would.
  const auto deliver = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
  HANDLE event_thread = nullptr;
  if (temporary_seen && deliver != nullptr) {
    event_thread = ::CreateRemoteThread(process.hProcess, nullptr, 0, deliver,
                                        reinterpret_cast<void*>(CTRL_BREAK_EVENT), 0, nullptr);
  }
  const bool ended = ::WaitForSingleObject(process.hProcess, 8000) == WAIT_OBJECT_0;
  if (!ended) ::TerminateProcess(process.hProcess, 1);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  if (event_thread != nullptr) ::CloseHandle(event_thread);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(held);

  ASSERT_TRUE(temporary_seen) << "the run wrote no temporary file";
  ASSERT_NE(deliver, nullptr);
  EXPECT_NE(event_thread, nullptr);
  EXPECT_TRUE(ended) << "the control event did not end the run";
  EXPECT_TRUE(SameBytes(kOldPlain, read_file(dir_.file("Pelmos"))));
  EXPECT_EQ(list_directory(dir_.path()), kFolderAfterRun);
}

}  // namespace
}  // namespace quorlix::test
