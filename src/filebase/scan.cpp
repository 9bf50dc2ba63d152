#include "filebase/scan.h"

#include <algorithm>
#include <limits>

namespace quorlix {

ScanResult scan_filebase(Filebase& filebase, std::uint16_t entry_count,
                         const ExclusionList& exclusions, Ranking& ranking, RankTable& table,
                         ScanProgress& progress, ScanObserver* observer) {
  table.clear();
  ranking.reset(entry_count);
  const std::uint32_t record_count = filebase.record_count();
  const std::uint64_t progress_step = std::max<std::uint32_t>(record_count / 100, 1);
  // With no count to measure against, records found anyway get no progress line.
  std::uint64_t next_progress = record_count == 0 ? std::numeric_limits<std::uint64_t>::max() : 0;
  std::uint16_t threshold = ranking.threshold();
  std::uint64_t record_number = 0;

  // Record numbers are 32-bit and kNoRecord marks an empty slot, so no record past
  // number 0xFFFFFFFE can be ranked; the scan ends there.
  while (record_number < kNoRecord) {
    const RecordRead read = filebase.read_next_block();
    if (read.outcome == RecordRead::Outcome::Locked) return {ScanResult::Outcome::Locked, {}, 0};
    if (read.outcome == RecordRead::Outcome::Failed) {
      return {ScanResult::Outcome::ReadFailed, read.error, 0};
    }
    const std::size_t records =
        static_cast<std::size_t>(std::min<std::uint64_t>(read.records, kNoRecord - record_number));
    if (records == 0) break;
    const std::span<const char> bytes = filebase.block().first(records * kRecordSize);
    const std::uint64_t first = record_number;
    record_number += records;
    // The block's progress all comes first: nothing is printed in between.
    for (; next_progress < record_number; next_progress += progress_step) {
      progress.before_record(next_progress);
    }
    for (std::size_t i = 0; i < records; ++i) {
      const std::span<const char> record = bytes.subspan(i * kRecordSize, kRecordSize);
      const std::uint16_t count = record_download_count(record);
      if (count <= threshold) continue;
      if (exclusions.count > 0 && exclusions.excludes(record.subspan(kIdCodeOffset, kIdCodeSize))) {
        continue;
      }
      threshold =
          ranking.offer(static_cast<std::uint32_t>(first + i), count, record_name_key(record));
    }
    if (observer != nullptr) observer->records(first, bytes);
  }
  // Records the BBS packed away under the scan leave it shorter than it was counted: the
  // scan then saw some files twice or not at all, and record numbers no longer name the
  // files it ranked. The end met is the one that counts, even if the file has grown back
  // since. A file that only grew is ranked whole.
  if (record_number < filebase.record_count()) {
    return {ScanResult::Outcome::Changed, {}, record_number};
  }
  ranking.finish(table);
  return {ScanResult::Outcome::Completed, {}, 0};
}

}  // namespace quorlix
