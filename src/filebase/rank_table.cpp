#include "filebase/rank_table.h"

#include <algorithm>

namespace quorlix {

namespace {

bool ranks_before(const RankEntry& a, const RankEntry& b) {
  if (a.download_count != b.download_count) return a.download_count > b.download_count;
  return a.record_number < b.record_number;
}

}  // namespace

void Ranking::reset(std::uint16_t entry_count) {
  places_ = std::clamp<std::size_t>(entry_count, 1, kMaxEntryCount);
  candidate_count_ = 0;
  above_threshold_ = 0;
  threshold_ = 0;
  offered_with_count_.fill(0);
}

std::uint16_t Ranking::offer(std::uint32_t record_number, std::uint16_t download_count,
                             const NameKey& name_key) {
  RankEntry& candidate = candidates_[candidate_count_++];
  candidate.record_number = record_number;
  candidate.download_count = download_count;
  candidate.name_key = name_key;
  ++offered_with_count_[download_count];
  // Once `places_` candidates lie above the threshold, it rises to the highest count
  // that as many still reach. It only rises, at most 65,535 steps in all.
  if (++above_threshold_ == places_) {
    while (above_threshold_ >= places_) {
      ++threshold_;
      above_threshold_ -= offered_with_count_[threshold_];
    }
  }
  if (candidate_count_ == candidates_.size()) keep_rankable();
  return threshold_;
}

void Ranking::keep_rankable() {
  // Candidates at the threshold rank in file order, after all those above it.
  std::size_t at_threshold_left = places_ - above_threshold_;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < candidate_count_; ++i) {
    const RankEntry& candidate = candidates_[i];
    if (candidate.download_count > threshold_) {
      candidates_[kept++] = candidate;
    } else if (candidate.download_count == threshold_ && at_threshold_left > 0) {
      --at_threshold_left;
      candidates_[kept++] = candidate;
    }
  }
  candidate_count_ = kept;
}

void Ranking::finish(RankTable& table) {
  keep_rankable();
  const auto begin = candidates_.begin();
  const auto end = begin + static_cast<std::ptrdiff_t>(candidate_count_);
  std::sort(begin, end, ranks_before);
  std::copy(begin, end, table.slots.begin());
}

}  // namespace quorlix
