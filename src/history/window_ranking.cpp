/*
 * Turns the scan's batches of records into a second ranking: the constructor resets the table,
 * records() offers candidates to it and finish() writes it out after the last batch. That table is
 * one static object, so only one WindowRanking can be in use at a time.
 */
#include "history/window_ranking.h"

namespace quorlix {

namespace {

// Static, as the scan's own ranking: the same size whatever the filebase's.
Ranking window_ranking;

}  // namespace

std::uint16_t downloads_since(std::uint16_t now, std::optional<std::uint16_t> then) {
  // A count of 120 against 100 gives 20; 5 against 65530 gives 5.
  if (!then || *then > now) return now;
  return static_cast<std::uint16_t>(now - *then);
}

WindowRanking::WindowRanking(History& history, std::uint16_t entry_count)
    : baseline_(history.baseline()), snapshot_(history.snapshot()) {
  window_ranking.reset(entry_count);
  threshold_ = window_ranking.threshold();
}

void WindowRanking::records(std::uint64_t first_record_number,
                            std::span<const RecordSummary> records) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    const RecordSummary& record = records[i];
    const std::uint64_t key_hash = name_key_hash(record.name_key);
    // Comes before the baseline check and the exclusion test, so a first run and excluded files
    // are recorded too.
    if (snapshot_ != nullptr) snapshot_->add(key_hash, record.download_count);
    if (baseline_ == nullptr) continue;
    const std::uint16_t downloads =
        downloads_since(record.download_count, baseline_->take(key_hash));
    if (downloads > threshold_ && !record.excluded) {
      threshold_ = window_ranking.offer(static_cast<std::uint32_t>(first_record_number + i),
                                        downloads, record.name_key);
    }
  }
}

void WindowRanking::finish(RankTable& table) {
  table.clear();
  if (baseline_ != nullptr) window_ranking.finish(table);
}

}  // namespace quorlix
