#pragma once
// The ranking: the best files found by the scan, best first.
//
// A file ranks by its download count, higher first; files with equal counts keep their
// order in the filebase. The finished table is therefore what a stable sort of all
// ranked candidates by count would give, cut to `entry_count` places.

#include <array>
#include <cstddef>
#include <cstdint>

#include "filebase/record.h"

namespace quorlix {

// The table's fixed size; only the first `entry_count` slots (at most kMaxEntryCount) take
// part in a run.
inline constexpr std::size_t kRankSlots = 5005;
inline constexpr std::uint32_t kNoRecord = 0xFFFFFFFF;
inline constexpr std::uint16_t kMaxEntryCount = 5000;

// No default values: the ranking's candidates, ten thousand of these, are written only as
// they come.
struct RankEntry {
  std::uint32_t record_number;
  std::uint16_t download_count;  // as the scan saw it
  NameKey name_key;              // as the scan saw it
};

inline constexpr RankEntry kEmptySlot{kNoRecord, 0, {}};

struct RankTable {
  RankTable() { clear(); }

  // Filled slots first; only the first `entry_count` take part.
  std::array<RankEntry, kRankSlots> slots;

  void clear() { slots.fill(kEmptySlot); }
};

// Collects the best `entry_count` candidates in fixed memory and bounded time per
// candidate, whatever order the counts come in.
//
// Inserting each candidate into a sorted table costs a move of up to 4,999 slots, and a
// filebase whose counts climb makes every record a candidate. Instead candidates are
// appended to a buffer of twice the places, and a count histogram of everything offered
// keeps the entry threshold exact: the highest count of which at least `entry_count`
// earlier files have as many downloads or more. A later file with no more than that
// could only rank below all of them, ties going to the earlier file. When the buffer
// fills, one stable pass keeps what can still rank: every candidate above the threshold
// and the earliest of those at it, no more than `entry_count` in all.
class Ranking {
 public:
  // Starts over for `entry_count` places, 1 to kMaxEntryCount.
  void reset(std::uint16_t entry_count);

  // A count must be greater than this for the file to have a chance of a place.
  std::uint16_t threshold() const { return threshold_; }

  // Takes a candidate whose count is greater than threshold(); record numbers must
  // rise from call to call. Returns the new threshold. The fields come apart, not as a
  // RankEntry built by the caller: loading such a fresh entry whole, across the smaller
  // stores that just built it, stalls every offer.
  std::uint16_t offer(std::uint32_t record_number, std::uint16_t download_count,
                      const NameKey& name_key);

  // Writes the ranked candidates, best first, into a cleared `table`.
  void finish(RankTable& table);

 private:
  void keep_rankable();

  // Written by reset() and offer() before they are read; without initial values, so
  // that the run's state costs nothing until it is used.
  std::array<RankEntry, 2 * std::size_t{kMaxEntryCount}> candidates_;
  // How many candidates were offered with each count.
  std::array<std::uint32_t, std::size_t{0xFFFF} + 1> offered_with_count_;
  std::size_t candidate_count_ = 0;
  std::size_t places_ = 1;
  std::size_t above_threshold_ = 0;  // offered with a count above the threshold
  std::uint16_t threshold_ = 0;
};

}  // namespace quorlix
