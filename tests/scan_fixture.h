#pragma once
// Scanning a filebase written to a temporary file, and reading the finished table back,
// for the scan and ranking tests.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/messages.h"
#include "bulletin/bulletin_writer.h"
#include "bulletin/listed_records.h"
#include "filebase/exclusion_list.h"
#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "filebase/scan.h"
#include "platform/local_time.h"
#include "test_support.h"

namespace quorlix::test {

// A progress line as callers see it, at `percent`: the tests' own figure, not the
// program's.
inline std::string progress(unsigned long long percent) {
  char text[48];
  std::snprintf(text, sizeof text, "\rFilebase scan progress: %02llu%%", percent);
  return text;
}

// The exclusion list the command line would give for `ids`.
inline ExclusionList exclusions_for(const std::vector<std::string_view>& ids) {
  ExclusionList list;
  EXPECT_TRUE(fill_exclusion_list(ids, list));
  return list;
}

// The scan's progress as the run prints it on the console.
class PrintedProgress final : public ScanProgress {
 public:
  explicit PrintedProgress(const Filebase& filebase) : record_count_(filebase.record_count()) {}
  void before_record(std::uint64_t record_number) override {
    printed_ += messages::progress_line(record_number, record_count_).text();
  }
  // The lines so far, and the completion line after them when `scan` completed.
  std::string printed(const ScanResult& scan) const {
    return scan.outcome == ScanResult::Outcome::Completed
               ? printed_ + std::string(messages::kScanCompleted)
               : printed_;
  }

 private:
  std::uint32_t record_count_;
  std::string printed_;
};

// What a scan, and the writing of its bulletins, need beside the table: too large for a
// test's stack.
struct ScanMemory {
  Filebase filebase;
  Ranking ranking;
  ListedRecords listed;
};

// Writes the pair of bulletins of `inputs` into `directory` at `clock`'s time, the local
// time as "TZ" gives it now.
inline BulletinsResult write_test_bulletins(const BulletinInputs& inputs, platform::Clock& clock,
                                            const std::string& directory, ListedRecords& listed) {
  const platform::LocalTime local_time = platform::LocalTime::from_environment();
  return write_bulletins(inputs, {clock, local_time, directory}, listed);
}

// Opens the filebase at `path`, scans it and returns what the run prints of the scan. A
// read that a lock stops is waited for within `wait`, if given.
inline std::string scan_file(const std::string& path, std::uint16_t entry_count,
                             const ExclusionList& exclusions, RankTable& table,
                             WaitBudget* wait = nullptr) {
  const auto memory = std::make_unique<ScanMemory>();
  FilebaseOpenError error;
  EXPECT_TRUE(memory->filebase.open(path, error, wait)) << path;
  PrintedProgress progress(memory->filebase);
  const ScanResult scan =
      scan_filebase(memory->filebase, entry_count, exclusions, memory->ranking, table, progress);
  memory->filebase.close();
  return progress.printed(scan);
}

// The filled slots of `table` as "slot: record#count" lines, then any slot that breaks
// the layout (a filled slot after an empty one, or an empty slot with a count).
inline std::string describe_table(const RankTable& table) {
  std::string text;
  bool empty_seen = false;
  for (std::size_t k = 0; k < kRankSlots; ++k) {
    const RankEntry& slot = table.slots[k];
    const bool empty = slot.record_number == kNoRecord;
    if (empty && slot.download_count == 0) {
      empty_seen = true;
      continue;
    }
    text += std::to_string(k) + ": " + (empty_seen ? "after an empty slot " : "") +
            (empty ? std::string("no record") : std::to_string(slot.record_number)) + "#" +
            std::to_string(slot.download_count) + "\n";
  }
  return text;
}

// A slot as a test writes it: the record number and the count.
struct Ranked {
  std::uint32_t record_number;
  std::uint16_t download_count;
};

// The text describe_table gives for a table holding `entries` from slot 0 on.
inline std::string describe_entries(const std::vector<Ranked>& entries) {
  std::string text;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    text += std::to_string(k) + ": " + std::to_string(entries[k].record_number) + "#" +
            std::to_string(entries[k].download_count) + "\n";
  }
  return text;
}

}  // namespace quorlix::test
