// A disk that fails reads (a dying disk, a worn card, a network share gone away): every
// read that fails is said as a failure, never taken for the end of the file, and the run
// writes no bulletin. The reads fail through the platform's stand-ins for the system's
// read calls, in this process, in whole runs.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filebase/filebase.h"
#include "platform/read_only_file.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// The bulletins read the listed records again in runs of at most 64; the scan reads far
// more at a time.
constexpr std::uint64_t kLargestBulletinRead = 64 * kRecordBytes;

class ReadFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 20,000 records, over 11 MB: many blocks of the scan.
    std::vector<std::uint16_t> counts(20000);
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<std::uint16_t>(i % 997);
    write_test_bbs(dir_.path(), make_filebase(counts));
    write_old_bulletins(dir_.path());
  }

  RunOutput run() const { return run_in_process(dir_.path(), {"KWIX.DAT", "20"}); }

  // The reason line for `name`, a file of the BBS folder, that a failed read gives.
  std::string reason_line(std::string_view name) const {
    return test::reason_line(dir_.path(), name, platform::describe(FailingReads::error()));
  }

  void expect_nothing_written() const {
    EXPECT_TRUE(OldBulletinsKept(dir_.path()));
    EXPECT_EQ(list_directory(dir_.path()), kFolderAfterRun);
  }

  TempDir dir_;
};

TEST_F(ReadFailureTest, FilebaseReadsThatFailEndTheRunAndWriteNothing) {
  const std::string error = "\rError reading filebase FILES.DAT\n\r";
  struct Case {
    const char* name;
    FailingReads::Which which;
    std::string console_end;  // what the console ends with
  };
  const Case cases[] = {
      // The first look fails, before any progress line.
      {"every read", {.from = 0}, std::string(kBanner) + error},
      {"every read from 4 MiB on", {.from = 4 * kMiB}, "%" + error},
      // The scan completes; the listed records cannot be read again.
      {"the listed records read again",
       {.from = 0, .largest = kLargestBulletinRead},
       std::string(kCompletionLine) + std::string(kWriting) + error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FailingReads failing(c.which);
    const RunOutput output = run();
    EXPECT_EQ(output.status, 1);
    EXPECT_TRUE(output.console.ends_with(c.console_end)) << escaped(output.console);
    EXPECT_TRUE(SameBytes(reason_line("FILES.DAT"), output.errors));
    EXPECT_GT(failing.failed(), 0);
    expect_nothing_written();
  }
}

// Lines read from a failing disk are not the board's name and date order.
TEST_F(ReadFailureTest, ConfigurationReadThatFailsIsNotUsed) {
  const FailingReads failing({.positioned = false});
  const RunOutput output = run();
  EXPECT_EQ(output.status, 1);
  EXPECT_TRUE(SameBytes(std::string(kBanner) + "Unable to open KWIX.DAT\n\r", output.console));
  EXPECT_TRUE(SameBytes(reason_line("KWIX.DAT"), output.errors));
  expect_nothing_written();
}

// A block of records that fails to come is Failed, with the system's reason, never the end
// of the file: a scan that took it for the end would rank half the filebase.
TEST_F(ReadFailureTest, FilebaseSaysAFailedReadApartFromTheEnd) {
  const auto filebase = std::make_unique<Filebase>();
  FilebaseOpenError open_error;
  ASSERT_TRUE(filebase->open(dir_.file("FILES.DAT"), open_error));
  ASSERT_EQ(filebase->read_next_block().outcome, RecordRead::Outcome::Whole);
  const FailingReads failing({.from = Filebase::kBlockRecords * kRecordBytes});
  const RecordRead read = filebase->read_next_block();
  EXPECT_EQ(read.outcome, RecordRead::Outcome::Failed);
  EXPECT_EQ(read.records, 0u);
  EXPECT_TRUE(filebase->block().empty());
  EXPECT_EQ(read.error, FailingReads::error());
}

}  // namespace
}  // namespace quorlix::test
