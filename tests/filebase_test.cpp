/*
 * Drives Filebase over real files in a temporary folder. Most tests build record bytes, write them
 * to disk, open the filebase and check the outcome of each read along with the fields decoded into
 * one reused record. Reading in file order and reading by number are separate paths over the same
 * open file, and one test interleaves them to show they don't disturb each other. The download
 * count often serves as a tag that tells which record was read.
 */
#include "filebase/filebase.h"

#include <memory>
#include <string>
#include <vector>

#include "filebase/record.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

class FilebaseTest : public ::testing::Test {
 protected:
  std::string path(std::string_view name = "FILES.DAT") const { return dir_.file(name); }

  // Declared before owned_, so it is destroyed after it: the folder outlives the filebase object
  // that reads from it.
  TempDir dir_;
  FilebaseOpenError error_;
  std::unique_ptr<Filebase> owned_ = std::make_unique<Filebase>();  // too large for the stack
  // Bound to what owned_ points at, so it must stay declared after owned_.
  Filebase& filebase_ = *owned_;
  FilebaseRecord record_{};
};

TEST_F(FilebaseTest, CountsWholeRecordsOnly) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint32_t count;
  };
  for (const Case& c :
       {Case{"empty", 0, 0}, Case{"one byte short", kRecordBytes - 1, 0},
        Case{"one record", kRecordBytes, 1}, Case{"partial tail", 2 * kRecordBytes + 100, 2}}) {
    SCOPED_TRACE(c.name);
    // One record more than expected, so that the resize below only cuts and a partial tail holds
    // real record bytes: for a count of 2, three records are built and the third is cut to 100
    // bytes.
    std::string bytes = make_filebase(std::vector<std::uint16_t>(c.count + 1, 1));
    bytes.resize(c.size);
    write_file(path(), bytes);
    ASSERT_TRUE(filebase_.open(path(), error_));
    EXPECT_EQ(filebase_.record_count(), c.count);
    for (std::uint32_t i = 0; i < c.count; ++i)
      EXPECT_EQ(filebase_.read_next(record_).outcome, RecordRead::Outcome::Whole);
    // A tail too short for a record reads as the end, just as an empty file does.
    EXPECT_EQ(filebase_.read_next(record_).outcome, RecordRead::Outcome::End);
    filebase_.close();
  }
}

TEST_F(FilebaseTest, DecodesFieldsAtTheirOffsets) {
  std::string bytes = make_record({.file_name = "GAME.ZIP",
                                   .download_count = 0,
                                   .last_download_time = 0,
                                   .id_code = "AB",
                                   .description = {"first line", "", "third"}});
  // Counts and times are unsigned little-endian: 0xFFFF is the largest count, and a
  // time of 2^31 or more lies after 2038, not before 1970.
  bytes[kDownloadCountOffset] = '\xFF';
  bytes[kDownloadCountOffset + 1] = '\xFF';
  bytes[kLastDownloadTimeOffset] = '\x01';
  // Offset 3 is the highest byte of the time and the two middle bytes stay 0, giving 0x80000001.
  bytes[kLastDownloadTimeOffset + 3] = '\x80';
  write_file(path(), bytes);
  ASSERT_TRUE(filebase_.open(path(), error_));
  ASSERT_EQ(filebase_.read_next(record_).outcome, RecordRead::Outcome::Whole);
  EXPECT_EQ(record_.file_name(), "GAME.ZIP");
  EXPECT_EQ(record_.download_count(), 65535);
  EXPECT_EQ(record_.last_download_time(), 0x80000001u);
  EXPECT_EQ(record_.id_code(), "AB");
  // Description lines keep their padding: 10 characters and 35 spaces make the full 45. Lines left
  // empty or not given come back as 45 spaces.
  EXPECT_EQ(record_.description_line(0), "first line" + std::string(35, ' '));
  EXPECT_EQ(record_.description_line(1), std::string(45, ' '));
  EXPECT_EQ(record_.description_line(2), "third" + std::string(40, ' '));
  EXPECT_EQ(record_.description_line(9), std::string(45, ' '));
}

TEST_F(FilebaseTest, FileNameWithoutTerminatorIsAllFortyThreeBytes) {
  std::string bytes = make_record({.file_name = "X"});
  // Overwrites the terminator too, so only the field's size can end the name.
  for (std::size_t i = 0; i < kFileNameSize; ++i) bytes[kFileNameOffset + i] = 'N';
  write_file(path(), bytes);
  ASSERT_TRUE(filebase_.open(path(), error_));
  ASSERT_EQ(filebase_.read_next(record_).outcome, RecordRead::Outcome::Whole);
  EXPECT_EQ(record_.file_name(), std::string(43, 'N'));
}

TEST_F(FilebaseTest, ReadsByRecordNumber) {
  write_file(path(), make_filebase({10, 11, 12, 13, 14}));
  ASSERT_TRUE(filebase_.open(path(), error_));
  // Out of order, so the record must be found by its number: number 3 holds the count 13.
  for (const std::uint32_t number : {3u, 0u, 4u}) {
    ASSERT_EQ(filebase_.read_at(number, record_).outcome, RecordRead::Outcome::Whole);
    EXPECT_EQ(record_.download_count(), 10 + number);
  }
  EXPECT_EQ(filebase_.read_at(5, record_).outcome, RecordRead::Outcome::End);
  // A byte offset worked out in 32 bits would wrap for this number and could land on a real
  // record.
  EXPECT_EQ(filebase_.read_at(0xFFFFFFFE, record_).outcome, RecordRead::Outcome::End);
  // Reads by number leave the file-order reading where it was.
  ASSERT_EQ(filebase_.read_next(record_).outcome, RecordRead::Outcome::Whole);
  EXPECT_EQ(record_.download_count(), 10);
}

TEST_F(FilebaseTest, ReadsRecordsAppendedAfterTheCount) {
  write_file(path(), make_filebase({1}));
  ASSERT_TRUE(filebase_.open(path(), error_));
  EXPECT_EQ(filebase_.record_count(), 1u);
  // Rewrites the file while it is open. The count of 1 was taken at opening, yet reading in file
  // order must go on to the records added since.
  write_file(path(), make_filebase({1, 2, 3}));
  for (const int count : {1, 2, 3}) {
    ASSERT_EQ(filebase_.read_next(record_).outcome, RecordRead::Outcome::Whole);
    EXPECT_EQ(record_.download_count(), count);
  }
  EXPECT_EQ(filebase_.read_next(record_).outcome, RecordRead::Outcome::End);
}

TEST_F(FilebaseTest, SkipsLeadingSpacesOfThePath) {
  write_file(path(), make_filebase({1}));
  ASSERT_TRUE(filebase_.open("   " + path(), error_));
  EXPECT_EQ(filebase_.record_count(), 1u);
}

// What a failed open says, for the run to report: the reason, and the path as opened.
TEST_F(FilebaseTest, FailedOpenSaysWhy) {
  using Reason = FilebaseOpenError::Reason;
  struct Case {
    const char* name;
    std::string path;
    Reason reason;
    std::string opened;
  };
  const std::vector<Case> cases = {
      {"missing", path("ABSENT.DAT"), Reason::System, path("ABSENT.DAT")},
      {"missing, leading spaces skipped", "  " + path("ABSENT.DAT"), Reason::System,
       path("ABSENT.DAT")},
      {"a folder", dir_.path(), Reason::Folder, dir_.path()},
      {"empty", "", Reason::System, ""},
  };
  // error_ is shared by the cases, so a failed open must set both fields anew.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(filebase_.open(c.path, error_));
    EXPECT_EQ(error_.reason, c.reason);
    EXPECT_EQ(error_.opened_path, c.opened);
    // Reading after a failed open is allowed and gives the end at once.
    EXPECT_EQ(filebase_.read_next(record_).outcome, RecordRead::Outcome::End);
  }
}

}  // namespace
}  // namespace quorlix::test
