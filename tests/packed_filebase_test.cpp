// The BBS packs, sorts or empties its filebase in its nightly maintenance, the hour the
// run comes: a run that meets it says so and writes nothing, where it would otherwise
// pair one file's name with another file's count. Each change is made to the real file
// while a real run, in this process, waits at the moment its console shows.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace quorlix::test {
namespace {

constexpr std::size_t kRecords = 20000;
constexpr std::size_t kPacked = 7;  // files a pack removes

// The counts put the best files in the first half, where the scan has been when the
// change comes.
std::vector<std::uint16_t> counts() {
  std::vector<std::uint16_t> all(kRecords);
  for (std::size_t i = 0; i < kRecords; ++i) {
    all[i] = static_cast<std::uint16_t>(i < 10 ? 60000 - i : 1 + i % 500);
  }
  return all;
}

class PackedFilebaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_test_bbs(dir_.path(), filebase_);
    write_old_bulletins(dir_.path());
  }

  // A run of 5 entries, `change` made to the filebase once the console shows `moment`.
  RunOutput run_changed_at(std::string_view moment, const std::function<void()>& change) const {
    bool changed = false;
    const RunOutput output =
        run_in_process(dir_.path(), {"KWIX.DAT", "5"}, [&](std::string_view written) {
          if (!changed && written.find(moment) != std::string_view::npos) {
            changed = true;
            change();
          }
        });
    EXPECT_TRUE(changed) << "the run never showed " << escaped(moment);
    return output;
  }

  TempDir dir_;
  const std::string filebase_ = make_filebase(counts());
};

TEST_F(PackedFilebaseTest, FilebaseChangedUnderTheRunEndsItWithNothingWritten) {
  const std::string changed = "\rFilebase changed while it was read: FILES.DAT\n\r";
  const std::string removed = filebase_.substr(kPacked * kRecordBytes);
  // New uploads in the places the pack freed: the file as long as before.
  const std::string uploads = make_filebase(std::vector<std::uint16_t>(kPacked, 1));
  struct Case {
    const char* name;
    std::string moment;
    std::string after;
    std::string console_end;
    std::string reason;
  };
  const Case cases[] = {
      {"packed half way through the scan", "progress: 50%", removed, "%" + changed,
       "it ended after 19993 whole records, before the 20000 counted when it was opened: records "
       "were moved or removed while it was read"},
      {"emptied half way through the scan", "progress: 50%", "", "%" + changed, ""},
      {"packed and grown back half way through the scan", "progress: 50%", removed + uploads,
       std::string(kWriting) + changed,
       "record 0 holds another file than the scan ranked there: records were moved while it was "
       "read"},
      {"packed when the scan is done", "Writing output files", removed,
       std::string(kWriting) + changed,
       "record 0 holds another file than the scan ranked there: records were moved while it was "
       "read"},
      {"emptied when the scan is done", "Writing output files", "", std::string(kWriting) + changed,
       "record 0, which the scan ranked, is no longer there: records were moved or removed while "
       "it was read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir_.file("FILES.DAT"), filebase_);
    const RunOutput output =
        run_changed_at(c.moment, [&] { write_file(dir_.file("FILES.DAT"), c.after); });
    EXPECT_EQ(output.status, 1);
    EXPECT_TRUE(output.console.ends_with(c.console_end)) << escaped(output.console);
    if (!c.reason.empty()) {
      EXPECT_TRUE(SameBytes(reason_line(dir_.path(), "FILES.DAT", c.reason), output.errors));
    } else {
      EXPECT_TRUE(output.errors.starts_with("quorlix: FILES.DAT (in ")) << output.errors;
    }
    EXPECT_TRUE(OldBulletinsKept(dir_.path()));
  }
}

// Callers downloading while the run reads change counts and dates, and uploads append
// records: none of that is a changed filebase.
TEST_F(PackedFilebaseTest, DownloadsAndUploadsDuringTheRunAreNoChange) {
  std::string downloaded = filebase_;
  downloaded[45] = '\x61';  // record 0's count, a byte of it
  downloaded += make_filebase({65000});
  const RunOutput output =
      run_changed_at("progress: 50%", [&] { write_file(dir_.file("FILES.DAT"), downloaded); });
  EXPECT_EQ(output.status, 0) << escaped(output.console) << output.errors;
  EXPECT_TRUE(output.console.ends_with(std::string(kWriting) + std::string(kOk)));
  EXPECT_EQ(output.errors, "");
  // The upload, with the best count of all, is ranked first.
  EXPECT_NE(read_file(dir_.file("Pelmos")).find("   1. FILE0000.ZIP65000"), std::string::npos);
}

}  // namespace
}  // namespace quorlix::test
