#pragma once
// The ranking: the best files found by the scan, best first.
//
// A file ranks by its download count, higher first; files with equal counts keep their
// order in the filebase. The finished table is therefore what a stable sort of all
// ranked candidates by count would give, cut to `entry_count` places.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorlix {

inline constexpr std::size_t kRankSlots = 5005;
inline constexpr std::uint32_t kNoRecord = 0xFFFFFFFF;
inline constexpr std::uint16_t kMaxEntryCount = 5000;

struct RankEntry {
  std::uint32_t record_number = kNoRecord;
  std::uint16_t download_count = 0;  // as the scan saw it
};

struct RankTable {
  // Filled slots first; only the first `entry_count` take part.
  std::array<RankEntry, kRankSlots> slots{};

  void clear() { slots.fill(RankEntry{}); }
};

// Collects the best `entry_count` candidates in fixed memory and bounded time per
// candidate, whatever order the counts come in.
//
// Inserting each candidate into a sorted table costs a move of up to 4,999 slots, and a
// filebase whose counts climb makes every record a candidate. Instead candidates go into
// a buffer of twice the places; when it fills, the best half is kept (one linear-time
// selection per `entry_count` candidates) and the entry threshold rises to the worst
// count kept. A later candidate with that same count could only rank below every kept
// one, so it is rightly turned away by the strict comparison.
class Ranking {
 public:
  // Starts over for `entry_count` places, 1 to kMaxEntryCount.
  void reset(std::uint16_t entry_count);

  // A count must be greater than this for the file to have a chance of a place.
  std::uint16_t threshold() const { return threshold_; }

  // Takes a candidate whose count is greater than threshold(); record numbers must
  // rise from call to call. Returns the new threshold.
  std::uint16_t offer(std::uint32_t record_number, std::uint16_t download_count);

  // Writes the ranked candidates, best first, into a cleared `table`.
  void finish(RankTable& table);

 private:
  void keep_best(std::size_t keep);

  std::array<RankEntry, 2 * std::size_t{kMaxEntryCount}> candidates_{};
  std::size_t candidate_count_ = 0;
  std::size_t places_ = 1;
  std::uint16_t threshold_ = 0;
};

}  // namespace quorlix
