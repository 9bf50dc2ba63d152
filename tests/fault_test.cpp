// Faults from outside the program: a filebase that the BBS changes under the run, a
// filebase past 4 GiB, another process holding the files open and locked, files that are
// missing or cannot be what they should be, and arguments and environment at their
// extremes. Each test fails when the fault gets through.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bulletin/bulletin_writer.h"
#include "config/bbs_settings.h"
#include "filebase/exclusion_list.h"
#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "filebase/scan.h"
#include "platform/local_time.h"
#include "scan_fixture.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

// An entry line as the plain bulletin writes it, dates month first.
std::string entry_line(int rank, std::string_view name, unsigned count, std::string_view date,
                       std::string_view description) {
  char head[64];
  std::snprintf(head, sizeof head, "%4d. %-12.*s%5u %.*s ", rank, static_cast<int>(name.size()),
                name.data(), count, static_cast<int>(date.size()), date.data());
  std::string line = head + std::string(description);
  line.resize(std::string(head).size() + 45, ' ');
  return line + std::string(kCrLf);
}

// What a bulletin holds between its header rule and its footer rule: the entries.
std::string entries_of(const std::string& bulletin) {
  const std::string rule(78, '\xCD');
  const std::string header = rule + "\r\n\r\n";
  const std::size_t start = bulletin.find(header);
  // The footer's empty line comes before the last rule and its colour sequence, if any.
  const std::size_t footer = bulletin.rfind("\r\n", bulletin.rfind(rule));
  if (start == std::string::npos || footer == std::string::npos || footer < start + header.size()) {
    ADD_FAILURE() << "no rules in bulletin: " << escaped(bulletin);
    return {};
  }
  return bulletin.substr(start + header.size(), footer - start - header.size());
}

RecordFields named(std::string name, std::uint16_t count, std::string id_code = "") {
  return {.file_name = name,
          .download_count = count,
          .last_download_time = kMay1995,
          .id_code = std::move(id_code),
          .description = {"About " + name}};
}

std::string records(const std::vector<RecordFields>& all) {
  std::string bytes;
  for (const RecordFields& fields : all) bytes += make_record(fields);
  return bytes;
}

// Runs quorlix with TZ=UTC0 and stops it with SIGALRM after `seconds`: a run that waits
// for something shows as one that did not exit normally.
ProcessResult run_bounded(const std::vector<std::string>& arguments,
                          const std::string& working_directory, unsigned seconds) {
  return run_quorlix(arguments, {.working_directory = working_directory,
                                 .environment = {{"TZ", "UTC0"}},
                                 .time_limit_seconds = seconds});
}

// ---- The filebase changes while the run reads it ----

// The scan's progress as the run prints it, doing something the first time it is told,
// that is, after the scan has read its first block of records.
class HookedProgress final : public ScanProgress {
 public:
  HookedProgress(const Filebase& filebase, std::function<void()> on_first_progress)
      : printed_(filebase), on_first_progress_(std::move(on_first_progress)) {}
  void before_record(std::uint64_t record_number) override {
    printed_.before_record(record_number);
    if (on_first_progress_) std::exchange(on_first_progress_, nullptr)();
  }
  std::string printed(const ScanResult& scan) const { return printed_.printed(scan); }

 private:
  PrintedProgress printed_;
  std::function<void()> on_first_progress_;
};

class ChangingFilebaseTest : public ::testing::Test {
 protected:
  // Opens `path_` and scans it, with nothing to tell.
  ScanResult scan_quietly(std::uint16_t entries) {
    FilebaseOpenError error;
    EXPECT_TRUE(memory_->filebase.open(path_, error)) << path_;
    PrintedProgress progress(memory_->filebase);
    return scan_filebase(memory_->filebase, entries, ExclusionList{}, memory_->ranking, table_,
                         progress);
  }
  BulletinsResult write(const BbsSettings& settings, platform::Clock& clock) {
    return write_test_bulletins({table_, 5, settings, memory_->filebase}, clock, dir_.path(),
                                memory_->listed);
  }

  TempDir dir_;
  const std::string path_ = dir_.file("FILES.DAT");
  RankTable table_;
  std::unique_ptr<ScanMemory> memory_ = std::make_unique<ScanMemory>();
};

TEST_F(ChangingFilebaseTest, RecordsAppendedAfterTheCountAreRanked) {
  const std::string appended = records({named("LATE.ZIP", 9), named("LATER.ZIP", 2)});
  struct Case {
    const char* name;
    bool during_scan;  // appended after the scan's first read, else before the scan
  };
  for (const Case& c :
       {Case{"between the count and the scan", false}, Case{"while the scan runs", true}}) {
    SCOPED_TRACE(c.name);
    write_file(path_, records({named("EARLY.ZIP", 3), named("SMALL.ZIP", 1)}));
    Filebase& filebase = memory_->filebase;
    FilebaseOpenError error;
    ASSERT_TRUE(filebase.open(path_, error));
    ASSERT_EQ(filebase.record_count(), 2u);
    HookedProgress hooked(
        filebase,
        c.during_scan ? std::function<void()>([&] { append_file(path_, appended); }) : nullptr);
    if (!c.during_scan) append_file(path_, appended);

    const ScanResult scan =
        scan_filebase(filebase, 3, ExclusionList{}, memory_->ranking, table_, hooked);

    EXPECT_EQ(table_.slots[0].record_number, 2u);
    EXPECT_EQ(table_.slots[0].download_count, 9u);
    EXPECT_EQ(table_.slots[1].record_number, 0u);
    EXPECT_EQ(table_.slots[2].record_number, 3u);
    EXPECT_EQ(table_.slots[2].download_count, 2u);
    EXPECT_EQ(table_.slots[3].record_number, kNoRecord);
    // Measured against the count taken at open, progress goes past 100.
    EXPECT_TRUE(SameBytes(
        progress(0) + progress(50) + progress(100) + progress(150) + std::string(kCompletionLine),
        hooked.printed(scan)));
  }
}

// A listed record that is gone, or holds another file, when the bulletins read it again
// stops the writing before either bulletin is touched: its name would stand beside
// another file's count.
TEST_F(ChangingFilebaseTest, ListedRecordsThatChangedFileAfterTheScanStopTheWriting) {
  const std::vector<RecordFields> ranked = {named("FIRST.ZIP", 9), named("THIRD.ZIP", 7),
                                            named("FIFTH.ZIP", 5), named("FOURTH.ZIP", 6),
                                            named("SECOND.ZIP", 8)};
  struct Case {
    const char* name;
    std::string after_scan;  // the filebase when the bulletins read it
    std::uint32_t record_number;
    bool gone;
  };
  const Case cases[] = {
      // Record 3 cut in the middle, record 4 gone: the first listed one met is 3.
      {"cut", records(ranked).substr(0, 3 * kRecordBytes + 100), 3, true},
      {"packed to nothing", "", 0, true},
      // A pack that removed FIRST.ZIP and let an upload take the freed place at the end:
      // every record moved one place down, the file as long as it was.
      {"packed and grown back",
       records({named("THIRD.ZIP", 7), named("FIFTH.ZIP", 5), named("FOURTH.ZIP", 6),
                named("SECOND.ZIP", 8), named("NEW.ZIP", 0)}),
       0, false},
      // Sorted by name: the same files, other places.
      {"sorted",
       records({named("FIFTH.ZIP", 5), named("FIRST.ZIP", 9), named("FOURTH.ZIP", 6),
                named("SECOND.ZIP", 8), named("THIRD.ZIP", 7)}),
       0, false},
  };
  const ScopedTimeZone utc("UTC0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path_, records(ranked));
    write_old_bulletins(dir_.path());
    ASSERT_EQ(scan_quietly(5).outcome, ScanResult::Outcome::Completed);
    write_file(path_, c.after_scan);
    const BbsSettings settings{path_, "Test BBS", DateOrder::MonthFirst};
    FixedClock clock;
    const BulletinsResult written = write(settings, clock);
    EXPECT_EQ(written.outcome, BulletinsResult::Outcome::FilebaseChanged);
    EXPECT_EQ(written.changed_record, c.record_number);
    EXPECT_EQ(written.changed_record_gone, c.gone);
    EXPECT_TRUE(OldBulletinsKept(dir_.path()));
  }
}

// A caller downloading a listed file between the scan and the writing changes its count
// and date, not the file: the bulletin lists it with the count the scan saw and the date
// read again.
TEST_F(ChangingFilebaseTest, DownloadAfterTheScanIsNotAnotherFile) {
  write_file(path_, records({named("FIRST.ZIP", 9), named("SECOND.ZIP", 8)}));
  const ScopedTimeZone utc("UTC0");
  ASSERT_EQ(scan_quietly(5).outcome, ScanResult::Outcome::Completed);
  RecordFields downloaded = named("SECOND.ZIP", 9);
  downloaded.last_download_time = kMay1995 + 86400;
  write_file(path_, records({named("FIRST.ZIP", 9), downloaded}));
  const BbsSettings settings{path_, "Test BBS", DateOrder::MonthFirst};
  FixedClock clock;
  ASSERT_EQ(write(settings, clock).outcome, BulletinsResult::Outcome::Written);
  EXPECT_TRUE(SameBytes(entry_line(1, "FIRST.ZIP", 9, "05/09/95", "About FIRST.ZIP") +
                            entry_line(2, "SECOND.ZIP", 8, "05/10/95", "About SECOND.ZIP"),
                        entries_of(read_file(dir_.file("Pelmos")))));
}

// A clock that does something when it is read the second time: when the colour bulletin
// takes its time stamp, after the plain one was committed.
class BetweenBulletinsClock final : public platform::Clock {
 public:
  explicit BetweenBulletinsClock(std::function<void()> between) : between_(std::move(between)) {}
  std::int64_t now() override {
    if (++reads_ == 2 && between_) between_();
    return FixedClock::kSecond;
  }
  // Whether the bulletins read it the second time, so that `between` was done.
  bool read_twice() const { return reads_ >= 2; }

 private:
  std::function<void()> between_;
  int reads_ = 0;
};

TEST_F(ChangingFilebaseTest, BothBulletinsListWhatWasReadBeforeEither) {
  // The listed records are read once, before either bulletin: a filebase cut between the
  // two bulletins changes neither, and the colour one lists what the plain one does.
  const std::string three =
      records({named("FIRST.ZIP", 9), named("SECOND.ZIP", 8), named("THIRD.ZIP", 7)});
  const ScopedTimeZone utc("UTC0");
  write_file(path_, three);
  ASSERT_EQ(scan_quietly(5).outcome, ScanResult::Outcome::Completed);
  BetweenBulletinsClock clock([&] { write_file(path_, three.substr(0, kRecordBytes + 100)); });
  const BbsSettings settings{path_, "Test BBS", DateOrder::MonthFirst};
  ASSERT_EQ(write(settings, clock).outcome, BulletinsResult::Outcome::Written);
  // Else the filebase was never cut, and the bulletins below prove nothing.
  ASSERT_TRUE(clock.read_twice());
  ASSERT_EQ(read_file(path_).size(), kRecordBytes + 100);
  const std::string expected = entry_line(1, "FIRST.ZIP", 9, "05/09/95", "About FIRST.ZIP") +
                               entry_line(2, "SECOND.ZIP", 8, "05/09/95", "About SECOND.ZIP") +
                               entry_line(3, "THIRD.ZIP", 7, "05/09/95", "About THIRD.ZIP");
  EXPECT_TRUE(SameBytes(expected, entries_of(read_file(dir_.file("Pelmos")))));
  const std::string colour = read_file(dir_.file("PelmosG"));
  for (const char* name : {"FIRST.ZIP", "SECOND.ZIP", "THIRD.ZIP"}) {
    EXPECT_NE(colour.find(name), std::string::npos) << name;
  }
}

TEST_F(ChangingFilebaseTest, FilebaseCutAndRestoredOverAndOverWhileScannedNeverKillsTheScan) {
  // Many blocks of records, cut back and written out again by another thread all the
  // while: some scans have a read come short. Every scan must end, and rank only records
  // the file holds, with their true counts, in ranking order.
  constexpr std::size_t kRecords = 12 * Filebase::kBlockRecords + 300;
  std::vector<std::uint16_t> counts(kRecords);
  std::mt19937 random(4711);
  // One byte: a count read while its record is written again is its own or 0.
  for (std::uint16_t& count : counts) count = static_cast<std::uint16_t>(random() % 256);
  const std::string bytes = make_filebase(counts);
  write_file(path_, bytes);
  // Stopped, joined and closed on every way out of the test, failed assertions included.
  struct Cutter {
    explicit Cutter(const std::string& path) : writer(path) {}
    BbsWriter writer;
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};  // a cut or a write back the host refused
    std::thread thread;
    ~Cutter() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } cutter(path_);
  ASSERT_TRUE(cutter.writer.is_open());
  cutter.thread = std::thread([&] {
    const std::size_t cut = 3 * Filebase::kBlockRecords * kRecordBytes + 1000;
    while (!cutter.stop) {
      if (!cutter.writer.resize(cut) ||
          !cutter.writer.write_at(cut, std::string_view(bytes).substr(cut))) {
        cutter.failed = true;
        break;
      }
    }
  });
  for (int scan = 0; scan < 60; ++scan) {
    SCOPED_TRACE("scan " + std::to_string(scan));
    const ScanResult result = scan_quietly(5000);
    memory_->filebase.close();
    // A scan that met a cut ends as a filebase that changed, ranking nothing.
    ASSERT_TRUE(result.outcome == ScanResult::Outcome::Completed ||
                result.outcome == ScanResult::Outcome::Changed);
    for (std::size_t k = 0; k < kRankSlots && table_.slots[k].record_number != kNoRecord; ++k) {
      const RankEntry& slot = table_.slots[k];
      ASSERT_LT(slot.record_number, kRecords) << "slot " << k;
      ASSERT_EQ(slot.download_count, counts[slot.record_number]) << "slot " << k;
      if (k > 0) {
        const RankEntry& above = table_.slots[k - 1];
        ASSERT_TRUE(above.download_count > slot.download_count ||
                    (above.download_count == slot.download_count &&
                     above.record_number < slot.record_number))
            << "slot " << k;
      }
    }
  }
  // Else the scans after the failure read a file no one changed.
  cutter.stop = true;
  cutter.thread.join();
  EXPECT_FALSE(cutter.failed) << "the filebase could not be cut and written again";
}

// ---- The whole program in a folder of its own ----

class BbsFolderTest : public ::testing::Test {
 protected:
  // The configuration KWIX.DAT names FILES.DAT in the same folder, month-first dates.
  void SetUp() override {
    write_test_bbs(dir_.path(),
                   records({named("BEST.ZIP", 30), named("GOOD.ZIP", 20), named("FAIR.ZIP", 10)}));
  }

  ProcessResult run(const std::vector<std::string>& arguments,
                    std::map<std::string, std::optional<std::string>> environment = {}) {
    environment.emplace("TZ", "UTC0");
    return run_quorlix(arguments,
                       {.working_directory = dir_.path(), .environment = std::move(environment)});
  }

  TempDir dir_;
};

TEST_F(BbsFolderTest, BestRecordPastFourGibibytesIsCountedRankedAndPrinted) {
  // Record 7574900 starts at byte 4294968300, past 2^32: a 32-bit size or offset
  // would lose it or read another record.
  constexpr std::uint64_t kFarRecord = 7'574'900;
  constexpr std::uint64_t kFarOffset = kFarRecord * kRecordBytes;
  static_assert(kFarOffset > (std::uint64_t{1} << 32));
  const std::string path = dir_.file("FILES.DAT");
  {
    BbsWriter writer(path);
    ASSERT_TRUE(writer.is_open());
    const bool made = writer.resize(kFarOffset) &&
                      writer.write_at(kFarOffset, make_record(named("FAR.ZIP", 60000)));
    if (!made) GTEST_SKIP() << "the temporary folder cannot hold a sparse file of 4 GiB";
  }
  {
    const auto filebase = std::make_unique<Filebase>();
    FilebaseOpenError error;
    ASSERT_TRUE(filebase->open(path, error));
    EXPECT_EQ(filebase->record_count(), kFarRecord + 1);
  }

  const ProcessResult result = run_bounded({"KWIX.DAT", "3"}, dir_.path(), 120);
  EXPECT_EQ(result.exit_status, 0);
  // 7574901 records give a step of 75749 and so 101 progress lines, the last at 100%.
  std::size_t lines = 0;
  for (std::size_t at = result.output.find("progress"); at != std::string::npos;
       at = result.output.find("progress", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 101u);
  EXPECT_NE(result.output.find(progress(100) + std::string(kCompletionLine)), std::string::npos);
  EXPECT_TRUE(SameBytes(entry_line(1, "FAR.ZIP", 60000, "05/09/95", "About FAR.ZIP") +
                            entry_line(2, "BEST.ZIP", 30, "05/09/95", "About BEST.ZIP") +
                            entry_line(3, "GOOD.ZIP", 20, "05/09/95", "About GOOD.ZIP"),
                        entries_of(read_file(dir_.file("Pelmos")))));
  EXPECT_TRUE(resize_file(path, 0));
}

// Every step that opens a file, with the file missing or a directory: the one message
// of that step, status 1, and nothing written.
TEST_F(BbsFolderTest, UnopenableFilesStopTheRunWithTheirStepsMessage) {
  struct Case {
    const char* name;
    std::string config;                    // first argument
    const char* filebase_line;             // line 41 of KWIX.DAT
    std::vector<std::string> directories;  // made before the run
    std::string expected_tail;             // the output after the banner or the scan
  };
  const Case cases[] = {
      {"configuration missing", "MISSING.DAT", "FILES", {}, "Unable to open MISSING.DAT\n\r"},
      {"configuration is a directory", "CONF", "FILES", {"CONF"}, "Unable to open CONF\n\r"},
      {"filebase missing", "KWIX.DAT", "NOFILE", {}, "Error opening filebase NOFILE.DAT\r\n"},
      {"filebase is a directory",
       "KWIX.DAT",
       "FBDIR",
       {"FBDIR.DAT"},
       "Error opening filebase FBDIR.DAT\r\n"},
      {"filebase path through a file",
       "KWIX.DAT",
       "FILES.DAT/X",
       {},
       "Error opening filebase FILES.DAT/X\r\n"},
      {"plain bulletin is a directory",
       "KWIX.DAT",
       "FILES",
       {"Pelmos"},
       std::string(kWriting) + "Unable to open output file pelmos\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    write_file(folder.file("KWIX.DAT"), make_config(c.filebase_line, "Test BBS", "0"));
    write_file(folder.file("FILES.DAT"), read_file(dir_.file("FILES.DAT")));
    for (const std::string& directory : c.directories) {
      make_directory(folder.file(directory));
    }
    const std::vector<std::string> before = list_directory(folder.path());

    const ProcessResult result = run_quorlix({c.config, "5"}, {.working_directory = folder.path()});

    EXPECT_EQ(result.exit_status, 1);
    const std::size_t completion = result.output.find(kCompletionLine);
    if (completion == std::string::npos) {
      EXPECT_TRUE(SameBytes(std::string(kBanner) + c.expected_tail, result.output));
    } else {
      EXPECT_TRUE(
          SameBytes(c.expected_tail, result.output.substr(completion + kCompletionLine.size())));
    }
    EXPECT_EQ(list_directory(folder.path()), before);
    if (file_exists(folder.file("Pelmos"))) {
      EXPECT_TRUE(list_directory(folder.file("Pelmos")).empty());
    }
  }
}

TEST_F(BbsFolderTest, ColourBulletinThatIsADirectoryLeavesThePlainOneWritten) {
  make_directory(dir_.file("PelmosG"));
  const ProcessResult result = run({"KWIX.DAT", "5"});
  EXPECT_EQ(result.exit_status, 1);
  const std::size_t completion = result.output.find(kCompletionLine);
  ASSERT_NE(completion, std::string::npos);
  EXPECT_TRUE(SameBytes(std::string(kWriting) + "Unable to open output file pelmosg\n",
                        result.output.substr(completion + kCompletionLine.size())));
  EXPECT_NE(read_file(dir_.file("Pelmos")).find("BEST.ZIP"), std::string::npos);
  EXPECT_EQ(list_directory(dir_.path()), kFolderAfterRun);
  EXPECT_TRUE(list_directory(dir_.file("PelmosG")).empty());
}

// ---- Arguments and environment at their extremes ----

// A relative path of exactly 4,000 bytes: 19 nested folders of 199-byte names, then a
// file's name of 200 bytes.
std::string long_path(char fill) {
  std::string path;
  for (int level = 0; level < 20; ++level) {
    if (level > 0) path += '/';
    path += std::string(level == 19 ? 200 : 199, fill);
  }
  return path;
}

TEST_F(BbsFolderTest, FourThousandByteConfigurationPathIsOpenedOrEchoedWhole) {
  const std::string path = long_path('d');
  ASSERT_EQ(path.size(), 4000u);
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    make_directory(dir_.path() + "/" + path.substr(0, slash));
  }
  // The filebase path is taken from the working directory, not the configuration's.
  write_file(dir_.path() + "/" + path, make_config("FILES", "Test BBS", "0"));

  const ProcessResult found = run({path, "2"});
  EXPECT_EQ(found.exit_status, 0) << escaped(found.output.substr(0, 200));
  EXPECT_NE(read_file(dir_.file("Pelmos")).find("GOOD.ZIP"), std::string::npos);

  const std::string missing = long_path('m');
  const ProcessResult not_found = run({missing, "2"});
  EXPECT_EQ(not_found.exit_status, 1);
  EXPECT_TRUE(
      SameBytes(std::string(kBanner) + "Unable to open " + missing + "\n\r", not_found.output));
}

TEST_F(BbsFolderTest, ExtremeEntriesValuesAreJudgedOnTheWholeNumber) {
  struct Case {
    const char* name;
    std::string value;
    int listed;  // -1: rejected
  };
  const Case cases[] = {
      {"1 and 9,999 zeros", "1" + std::string(9999, '0'), -1},
      {"10,000 nines", std::string(10000, '9'), -1},
      {"5000 behind 9,996 zeros", std::string(9996, '0') + "5000", 3},
      {"5001 behind 9,996 zeros", std::string(9996, '0') + "5001", -1},
      {"2 behind 9,999 zeros", std::string(9999, '0') + "2", 2},
      {"minus, then 1 behind 9,998 zeros", "-" + std::string(9998, '0') + "1", -1},
      {"4,000 bytes of spaces, then 1", std::string(3999, ' ') + "1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(dir_.file("Pelmos").c_str());
    const ProcessResult result = run({"KWIX.DAT", c.value});
    if (c.listed < 0) {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_TRUE(SameBytes(std::string(kBanner) + std::string(kBadEntries), result.output));
      EXPECT_FALSE(file_exists(dir_.file("Pelmos")));
      continue;
    }
    EXPECT_EQ(result.exit_status, 0);
    const std::string entries = entries_of(read_file(dir_.file("Pelmos")));
    int listed = 0;
    for (const char* name : {"BEST.ZIP", "GOOD.ZIP", "FAIR.ZIP"}) {
      listed += entries.find(name) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(listed, c.listed);
  }
}

TEST_F(BbsFolderTest, FourThousandByteIdIsRefusedBeforeAnythingIsWritten) {
  const ProcessResult result = run({"KWIX.DAT", "3", std::string(4000, 'i')});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(SameBytes(
      std::string(kBanner) + "Incorrect exclusion IDs (at most 20 IDs of at most 4 characters)\n\r",
      result.output));
  EXPECT_EQ(list_directory(dir_.path()), (std::vector<std::string>{"FILES.DAT", "KWIX.DAT"}));
}

TEST_F(BbsFolderTest, HighBytesInIdsAndPathsPassUnchanged) {
  // 0xE9 is a lower-case letter in code page 437 and must stay as it is; only a to z
  // are upper-cased.
  write_file(dir_.file("F\xE9\xFF.DAT"),
             records({named("HIGH.ZIP", 9, "\x80\xFF"), named("ACUTE.ZIP", 8, "\xE9X"),
                      named("ACUTE2.ZIP", 7, "\xC9X"), named("PLAIN.ZIP", 6, "\xE9x")}));
  write_file(dir_.file("K\x80\xFEW.DAT"), make_config("F\xE9\xFF", "Test \xFE BBS", "0"));

  const ProcessResult result = run({"K\x80\xFEW.DAT", "5", "\x80\xFF", "\xE9x"});
  EXPECT_EQ(result.exit_status, 0) << escaped(result.output);
  const std::string entries = entries_of(read_file(dir_.file("Pelmos")));
  EXPECT_EQ(entries.find("HIGH.ZIP"), std::string::npos);
  EXPECT_EQ(entries.find("ACUTE.ZIP"), std::string::npos);
  EXPECT_NE(entries.find("ACUTE2.ZIP"), std::string::npos);
  EXPECT_NE(entries.find("PLAIN.ZIP"), std::string::npos);
  EXPECT_NE(read_file(dir_.file("Pelmos")).find("Test \xFE BBS"), std::string::npos);
}

TEST_F(BbsFolderTest, GarbageTimeZoneStillGivesBothBulletins) {
  const std::string values[] = {
      "garbage",
      "\xFF\xFE\x80",
      ":/nonexistent/zone",
      "EST5EDT,M13.9.9/99,M0.0.0",
      "<+>-99:99:99<->",
      std::string(4000, 'A') + "5",
      "UTC+999999999999",
  };
  for (const std::string& tz : values) {
    SCOPED_TRACE(escaped(tz.substr(0, 40)));
    std::remove(dir_.file("Pelmos").c_str());
    std::remove(dir_.file("PelmosG").c_str());
    const ProcessResult result = run({"KWIX.DAT", "3"}, {{"TZ", tz}});
    EXPECT_TRUE(RanWhole(result));
    EXPECT_NE(read_file(dir_.file("Pelmos")).find("BEST.ZIP"), std::string::npos);
    EXPECT_NE(read_file(dir_.file("PelmosG")).find("BEST.ZIP"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorlix::test
