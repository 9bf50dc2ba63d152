// Records that the BBS keeps locked on Windows, where a byte-range lock stops reads: a
// read is tried again for a while, and a lock held longer ends the run with its message
// and the old bulletins left as they were.
//
// Not every Windows implementation enforces such locks against reads (wine does not), so
// most of these tests stand in for ReadFile and for the pause between tries
// (platform/windows_calls.h). The last one takes a real lock where the host enforces it.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "bulletin/bulletin_writer.h"
#include "captured_console.h"
#include "config/bbs_settings.h"
#include "filebase/filebase.h"
#include "filebase/scan.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "platform/windows_calls.h"
#include "platform/windows_names.h"
#include "rules/wait_budget.h"
#include "scan_fixture.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

constexpr std::string_view kLocked = "\rFilebase locked by another program: FILES.DAT\n\r";

// Stands in for the BBS's lock on the records `first` to `last`: a read of any of their
// bytes fails as a locked range does, for the next `refusals` reads (-1: for as long as
// the object lives, or until lift()), or until the pauses between tries reach
// `held_ms`. Only reads of at most `largest_read` bytes meet it: the scan reads far more
// at a time than the bulletins do when they read the listed records again. Pauses are
// counted, not waited.
class LockedRecords {
 public:
  LockedRecords(std::uint64_t first, std::uint64_t last, int refusals, DWORD held_ms = INFINITE,
                DWORD largest_read = MAXDWORD)
      : begin_(first * kRecordBytes),
        end_((last + 1) * kRecordBytes),
        refusals_(refusals),
        held_ms_(held_ms),
        largest_read_(largest_read) {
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
    if (lock.paused_ms_ >= lock.held_ms_) lock.refusals_ = 0;
    if (at != nullptr && lock.refusals_ != 0 && size <= lock.largest_read_) {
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
  DWORD held_ms_;
  DWORD largest_read_;
  int refused_ = 0;
  DWORD paused_ms_ = 0;
};

class LockedFilebaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::uint16_t i = 0; i < 100; ++i)
      counts_.push_back(static_cast<std::uint16_t>(i * 7 % 100));
    write_test_bbs(dir_.path(), make_filebase(counts_));
    write_old_bulletins(dir_.path());
  }

  // The whole run, in this process, in the BBS's folder.
  int run(platform::Console& console) {
    const InFolder in_folder(dir_.path());
    const std::vector<std::string_view> arguments = {"KWIX.DAT", "5"};
    FixedClock clock;
    const platform::LocalTime local_time = platform::LocalTime::from_environment();
    return quorlix::run(arguments, {console, errors_, clock, local_time, test_run_state()});
  }

  // The scan, then the writing of the bulletins as a run makes them, with `lock_after_scan`
  // called between the two. Returns how the writing ended.
  template <typename Lock>
  BulletinsResult::Outcome scan_then_write(std::uint16_t entries, Lock lock_after_scan) {
    // The run's budget of waiting, for the scan and the writing both.
    WaitBudget wait({}, &platform::pause_for);
    const auto memory = std::make_unique<ScanMemory>();
    Filebase& filebase = memory->filebase;
    FilebaseOpenError error;
    EXPECT_TRUE(filebase.open(dir_.file("FILES.DAT"), error, &wait));
    const auto table = std::make_unique<RankTable>();
    PrintedProgress progress(filebase);
    EXPECT_EQ(scan_filebase(filebase, entries, {}, memory->ranking, *table, progress).outcome,
              ScanResult::Outcome::Completed);
    const auto lock = lock_after_scan(*table);
    const BbsSettings settings{"FILES.DAT", "Test BBS", DateOrder::MonthFirst};
    FixedClock clock;
    const platform::LocalTime local_time = platform::LocalTime::from_environment();
    const BulletinsResult written =
        write_bulletins({*table, entries, settings, filebase},
                        {clock, local_time, dir_.path(), &wait}, memory->listed);
    last_lock_ = {lock->refused(), lock->paused_ms()};
    filebase.close();
    return written.outcome;
  }

  // The reason line of a lock, the folder named as Windows names the current one.
  std::string locked_reason() const {
    std::string folder = dir_.path();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return "quorlix: FILES.DAT (in " + folder +
           "): kept locked by another program past the run's 10 seconds of waiting\n";
  }

  void expect_old_bulletins() {
    EXPECT_TRUE(OldBulletinsKept(dir_.path()));
    EXPECT_EQ(list_directory(dir_.path()), kFolderAfterRun);
  }

  struct LockSeen {
    int refused = 0;
    DWORD paused_ms = 0;
  };

  std::vector<std::uint16_t> counts_;
  TempDir dir_;
  CapturedConsole errors_;
  LockSeen last_lock_;
};

TEST_F(LockedFilebaseTest, RecordsLockedForAMomentAreWaitedFor) {
  const auto unlocked = std::make_unique<RankTable>();
  const std::string expected = scan_file(dir_.file("FILES.DAT"), 5, {}, *unlocked);
  const auto table = std::make_unique<RankTable>();
  const LockedRecords lock(40, 41, 3);
  WaitBudget wait({}, &platform::pause_for);
  EXPECT_TRUE(SameBytes(expected, scan_file(dir_.file("FILES.DAT"), 5, {}, *table, &wait)));
  EXPECT_EQ(describe_table(*table), describe_table(*unlocked));
  EXPECT_EQ(lock.refused(), 3);
  EXPECT_EQ(lock.paused_ms(), 20u + 40u + 80u);
}

TEST_F(LockedFilebaseTest, RecordsLockedPastTheRetriesEndTheRunBeforeTheBulletins) {
  CapturedConsole console;
  const LockedRecords lock(40, 41, -1);
  EXPECT_EQ(run(console), 1);
  // The first look takes in every record, so no progress line comes before the message.
  EXPECT_TRUE(SameBytes(std::string(kBanner) + std::string(kLocked), console.captured()));
  EXPECT_TRUE(SameBytes(locked_reason(), errors_.captured()));
  EXPECT_EQ(lock.paused_ms(), 10'000u) << "the retries' budget";
  expect_old_bulletins();
}

// The records are read again for the bulletins; one the BBS locks in between stops the
// bulletin being written rather than leaving the file out.
TEST_F(LockedFilebaseTest, RecordLockedWhileTheBulletinsAreWrittenKeepsTheOldOnes) {
  // The best record is listed first; from the end of the scan on it is locked.
  EXPECT_EQ(scan_then_write(5,
                            [](const RankTable& table) {
                              const std::uint32_t best = table.slots[0].record_number;
                              return std::make_unique<LockedRecords>(best, best, -1);
                            }),
            BulletinsResult::Outcome::FilebaseLocked);
  expect_old_bulletins();
}

// The same in a whole run: the lock's message overwrites the writing's, and the reason
// follows on standard error.
TEST_F(LockedFilebaseTest, RunStoppedByALockWhileTheBulletinsAreWrittenSaysSo) {
  // No read of the bulletins' is larger than 64 records; the scan's first is the file.
  const LockedRecords lock(0, counts_.size() - 1, -1, INFINITE, 64 * kRecordBytes);
  CapturedConsole console;
  EXPECT_EQ(run(console), 1);
  EXPECT_TRUE(console.captured().ends_with(std::string(kWriting) + std::string(kLocked)))
      << escaped(console.captured());
  EXPECT_TRUE(SameBytes(locked_reason(), errors_.captured()));
  expect_old_bulletins();
}

// Every record of a 5000-entry run locked from the end of the scan on: the writing gives
// up once the run's wait is spent, not after a wait for each of the 5,000 listed files.
TEST_F(LockedFilebaseTest, LockFromTheEndOfTheScanCostsOneWaitNotOnePerListedFile) {
  std::vector<std::uint16_t> counts;
  for (std::uint16_t i = 0; i < 6000; ++i)
    counts.push_back(static_cast<std::uint16_t>(1 + i % 997));
  write_file(dir_.file("FILES.DAT"), make_filebase(counts));
  EXPECT_EQ(scan_then_write(5000,
                            [&](const RankTable&) {
                              return std::make_unique<LockedRecords>(0, counts.size() - 1, -1);
                            }),
            BulletinsResult::Outcome::FilebaseLocked);
  EXPECT_EQ(last_lock_.paused_ms, 10'000u) << "the run's whole wait, once";
  EXPECT_LT(last_lock_.refused, 100) << "reads went on meeting the lock";
  expect_old_bulletins();
}

// A lock held for 3 seconds while the bulletins are written delays them, and they are
// written whole.
TEST_F(LockedFilebaseTest, LockOfThreeSecondsWhileTheBulletinsAreWrittenOnlyDelaysThem) {
  std::uint32_t best = 0;
  EXPECT_EQ(scan_then_write(5,
                            [&](const RankTable& table) {
                              best = table.slots[0].record_number;
                              return std::make_unique<LockedRecords>(best, best, -1, 3'000);
                            }),
            BulletinsResult::Outcome::Written);
  EXPECT_GE(last_lock_.paused_ms, 3'000u);
  EXPECT_LT(last_lock_.paused_ms, 3'500u);
  char best_name[16];
  std::snprintf(best_name, sizeof best_name, "FILE%04u.ZIP", static_cast<unsigned>(best));
  for (const char* bulletin : {"Pelmos", "PelmosG"}) {
    EXPECT_NE(read_file(dir_.file(bulletin)).find(best_name), std::string::npos) << bulletin;
  }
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
