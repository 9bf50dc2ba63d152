// Records that the BBS keeps locked on Windows, where a byte-range lock stops reads: a
// read is tried again for a while, and a lock held longer ends the run with its message
// and the old bulletins left as they were.
//
// Not every Windows implementation enforces such locks against reads (wine does not), so
// most of these tests stand in for ReadFile and for the pause between tries
// (platform/windows_calls.h). The last one takes a real lock where the host enforces it.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "bulletin/bulletin_writer.h"
#include "config/bbs_settings.h"
#include "filebase/filebase.h"
#include "filebase/scan.h"
#include "platform/console.h"
#include "platform/local_time.h"
#include "platform/windows_calls.h"
#include "platform/windows_names.h"
#include "scan_fixture.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

constexpr std::uint64_t kRecordBytes = 567;
constexpr std::string_view kLocked = "\rFilebase locked by another program: FILES.DAT\n\r";

class FixedClock final : public platform::Clock {
 public:
  std::int64_t now() override { return 1'700'000'000; }
};

// Stands in for the BBS's lock on the records `first` to `last`: a read of any of their
// bytes fails as a locked range does, for the next `refusals` reads (-1: for as long as
// the object lives, or until lift()). Pauses between tries are counted, not waited.
class LockedRecords {
 public:
  LockedRecords(std::uint64_t first, std::uint64_t last, int refusals)
      : begin_(first * kRecordBytes), end_((last + 1) * kRecordBytes), refusals_(refusals) {
    saved_ = platform::windows_calls();
    current_ = this;
    platform::windows_calls().read_file = &read_file;
    platform::windows_calls().sleep = &sleep;
  }
  ~LockedRecords() {
    platform::windows_calls() = saved_;
    current_ = nullptr;
  }
  LockedRecords(const LockedRecords&) = delete;
  LockedRecords& operator=(const LockedRecords&) = delete;

  void lift() { refusals_ = 0; }
  void hold() { refusals_ = -1; }
  int refused() const { return refused_; }
  DWORD paused_ms() const { return paused_ms_; }

 private:
  static BOOL WINAPI read_file(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got,
                               LPOVERLAPPED at) {
    LockedRecords& lock = *current_;
    if (at != nullptr && lock.refusals_ != 0) {
      const std::uint64_t offset = (std::uint64_t{at->OffsetHigh} << 32) | at->Offset;
      if (offset < lock.end_ && offset + size > lock.begin_) {
        if (lock.refusals_ > 0) --lock.refusals_;
        ++lock.refused_;
        *got = 0;
        ::SetLastError(ERROR_LOCK_VIOLATION);
        return FALSE;
      }
    }
    return lock.saved_.read_file(file, buffer, size, got, at);
  }
  static void WINAPI sleep(DWORD milliseconds) { current_->paused_ms_ += milliseconds; }

  static inline LockedRecords* current_ = nullptr;
  platform::WindowsCalls saved_;
  std::uint64_t begin_;
  std::uint64_t end_;
  int refusals_;
  int refused_ = 0;
  DWORD paused_ms_ = 0;
};

// Runs in `folder` for the life of the object, so that a run in this process finds the
// configuration's relative filebase path there.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) {
    wchar_t saved[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryW(MAX_PATH + 1, saved);
    saved_ = saved;
    EXPECT_TRUE(::SetCurrentDirectoryW(platform::windows_path(folder).c_str()));
  }
  ~InFolder() { ::SetCurrentDirectoryW(saved_.c_str()); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::wstring saved_;
};

class LockedFilebaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::uint16_t i = 0; i < 100; ++i)
      counts_.push_back(static_cast<std::uint16_t>(i * 7 % 100));
    write_file(dir_.file("KWIX.DAT"), make_config("FILES", "Test BBS", "0"));
    write_file(dir_.file("FILES.DAT"), make_filebase(counts_));
    write_file(dir_.file("Pelmos"), "old plain bulletin\r\n");
    write_file(dir_.file("PelmosG"), "old colour bulletin\r\n");
  }

  // The whole run, in this process, in the BBS's folder.
  int run(platform::Console& console) {
    const InFolder in_folder(dir_.path());
    const std::vector<std::string_view> arguments = {"KWIX.DAT", "5"};
    FixedClock clock;
    return quorlix::run(arguments, {console, clock});
  }

  void expect_old_bulletins() {
    EXPECT_TRUE(SameBytes("old plain bulletin\r\n", read_file(dir_.file("Pelmos"))));
    EXPECT_TRUE(SameBytes("old colour bulletin\r\n", read_file(dir_.file("PelmosG"))));
    EXPECT_EQ(list_directory(dir_.path()),
              (std::vector<std::string>{"FILES.DAT", "KWIX.DAT", "Pelmos", "PelmosG"}));
  }

  std::vector<std::uint16_t> counts_;
  TempDir dir_;
};

TEST_F(LockedFilebaseTest, RecordsLockedForAMomentAreWaitedFor) {
  RankTable unlocked;
  const std::string expected = scan_file(dir_.file("FILES.DAT"), 5, {}, unlocked);
  RankTable table;
  const LockedRecords lock(40, 41, 3);
  EXPECT_TRUE(SameBytes(expected, scan_file(dir_.file("FILES.DAT"), 5, {}, table)));
  EXPECT_EQ(describe_table(table), describe_table(unlocked));
  EXPECT_EQ(lock.refused(), 3);
  EXPECT_EQ(lock.paused_ms(), 20u + 40u + 80u);
}

TEST_F(LockedFilebaseTest, RecordsLockedPastTheRetriesEndTheRunBeforeTheBulletins) {
  platform::CapturedConsole console;
  const LockedRecords lock(40, 41, -1);
  EXPECT_EQ(run(console), 1);
  // The first look takes in every record, so no progress line comes before the message.
  EXPECT_TRUE(SameBytes(std::string(kBanner) + std::string(kLocked), console.captured()));
  EXPECT_EQ(lock.paused_ms(), 10'000u) << "the retries' budget";
  expect_old_bulletins();
}

// The records are read again for the bulletins; one the BBS locks in between stops the
// bulletin being written rather than leaving the file out.
TEST_F(LockedFilebaseTest, RecordLockedWhileTheBulletinsAreWrittenKeepsTheOldOnes) {
  platform::CapturedConsole console;
  Filebase filebase;
  ASSERT_TRUE(filebase.open(dir_.file("FILES.DAT"), console));
  RankTable table;
  ASSERT_TRUE(scan_filebase(filebase, 5, {}, table, console));
  // The best record is listed first; from now on it is locked.
  LockedRecords lock(table.slots[0].record_number, table.slots[0].record_number, -1);
  console.clear();
  const BbsSettings settings{"FILES.DAT", "Test BBS", DateOrder::MonthFirst};
  FixedClock clock;
  EXPECT_FALSE(write_bulletins({table, 5, settings, filebase}, {console, clock, dir_.path()}));
  filebase.close();
  EXPECT_TRUE(SameBytes("Writing output files... \rFilebase locked by another program: " +
                            dir_.file("FILES.DAT") + "\n\r",
                        console.captured()));
  expect_old_bulletins();
}

// The same with a real lock, where the host enforces locks against reads: the BBS holds
// the records as it does while it updates them.
TEST_F(LockedFilebaseTest, RealLockOfTheBbsEndsTheRun) {
  const std::wstring filebase = platform::windows_path(dir_.file("FILES.DAT"));
  const HANDLE bbs =
      ::CreateFileW(filebase.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(bbs, INVALID_HANDLE_VALUE);
  OVERLAPPED range{};
  range.Offset = 40 * kRecordBytes;
  ASSERT_TRUE(::LockFileEx(bbs, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           2 * kRecordBytes, 0, &range));
  const HANDLE reader =
      ::CreateFileW(filebase.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  char byte = 0;
  DWORD got = 0;
  OVERLAPPED at{};
  at.Offset = 40 * kRecordBytes;
  const bool enforced =
      !::ReadFile(reader, &byte, 1, &got, &at) && ::GetLastError() == ERROR_LOCK_VIOLATION;
  ::CloseHandle(reader);
  if (!enforced) {
    ::CloseHandle(bbs);
    GTEST_SKIP() << "this host does not enforce byte-range locks against reads (wine does not)";
  }
  const ProcessResult result =
      run_quorlix({"KWIX.DAT", "5"}, {.working_directory = dir_.path(), .time_limit_seconds = 60});
  ::CloseHandle(bbs);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(result.output.ends_with(kLocked)) << escaped(result.output);
  expect_old_bulletins();
}

}  // namespace
}  // namespace quorlix::test
