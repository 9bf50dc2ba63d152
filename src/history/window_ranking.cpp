/*
 * Ranks files by their downloads since the baseline snapshot while passing each record's count on
 * to the new one. The two work apart: without a baseline the snapshot is still filled and the
 * table comes out empty. The scan hands records() its batches, and finish() is for after the last.
 */
#include "history/window_ranking.h"

namespace quorlix {

std::uint16_t downloads_since(std::uint16_t now, std::optional<std::uint16_t> then) {
  // 12 now and 5 then give 7; 5 now and 12 then give 5.
  if (!then || *then > now) return now;
  return static_cast<std::uint16_t>(now - *then);
}

WindowRanking::WindowRanking(History& history, std::uint16_t entry_count,
                             const ExclusionList& exclusions, Ranking& ranking)
    : baseline_(history.baseline()),
      snapshot_(history.snapshot()),
      exclusions_(exclusions),
      ranking_(ranking) {
  ranking_.reset(entry_count);
  threshold_ = ranking_.threshold();
}

void WindowRanking::records(std::uint64_t first_record_number, std::span<const char> records) {
  for (std::size_t i = 0; i < records.size() / kRecordSize; ++i) {
    const std::span<const char> record = records.subspan(i * kRecordSize, kRecordSize);
    const NameKey key = record_name_key(record);
    const std::uint64_t key_hash = name_key_hash(key);
    const std::uint16_t count = record_download_count(record);
    if (snapshot_ != nullptr) snapshot_->add(key_hash, count);
    if (baseline_ == nullptr) continue;
    const std::uint16_t downloads = downloads_since(count, baseline_->take(key_hash));
    // Tested before the exclusions, as the cheaper check. A file without downloads never gets past
    // it.
    if (downloads <= threshold_) continue;
    if (exclusions_.count > 0 && exclusions_.excludes(record.subspan(kIdCodeOffset, kIdCodeSize))) {
      continue;
    }
    threshold_ =
        ranking_.offer(static_cast<std::uint32_t>(first_record_number + i), downloads, key);
  }
}

void WindowRanking::finish(RankTable& table) {
  table.clear();
  if (baseline_ != nullptr) ranking_.finish(table);
}

}  // namespace quorlix
