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
  threshold_ = 0;
}

std::uint16_t Ranking::offer(std::uint32_t record_number, std::uint16_t download_count) {
  candidates_[candidate_count_++] = RankEntry{record_number, download_count};
  if (candidate_count_ == 2 * places_) {
    keep_best(places_);
    threshold_ = candidates_[places_ - 1].download_count;
  }
  return threshold_;
}

void Ranking::keep_best(std::size_t keep) {
  if (candidate_count_ <= keep) return;
  const auto begin = candidates_.begin();
  std::nth_element(begin, begin + static_cast<std::ptrdiff_t>(keep - 1),
                   begin + static_cast<std::ptrdiff_t>(candidate_count_), ranks_before);
  candidate_count_ = keep;
}

void Ranking::finish(RankTable& table) {
  keep_best(places_);
  const auto begin = candidates_.begin();
  const auto end = begin + static_cast<std::ptrdiff_t>(candidate_count_);
  std::sort(begin, end, ranks_before);
  std::copy(begin, end, table.slots.begin());
}

}  // namespace quorlix
