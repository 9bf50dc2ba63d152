#pragma once
// The ranking of the window bulletins, made in the same pass as the scan's: each file's
// downloads within the window, its count now less its count in the snapshot the window
// is counted from (all of its count when it was not there, or when its count went down:
// a reset by the sysop, or a 16-bit count that wrapped), ranked as the scan ranks counts.
// Each record also goes into today's snapshot.

#include <cstdint>
#include <optional>
#include <span>

#include "filebase/exclusion_list.h"
#include "filebase/rank_table.h"
#include "filebase/scan.h"
#include "history/history.h"

namespace quorlix {

class WindowRanking final : public ScanObserver {
 public:
  // `history` is open and its snapshot started; `entry_count` is 1 to 5000. `ranking` is
  // the window's own, apart from the scan's.
  WindowRanking(History& history, std::uint16_t entry_count, const ExclusionList& exclusions,
                Ranking& ranking);

  void records(std::uint64_t first_record_number, std::span<const char> records) override;

  // Writes the ranked files, best first, into `table`: empty when there is nothing to count
  // from yet.
  void finish(RankTable& table);

 private:
  Baseline* baseline_;
  SnapshotWriter* snapshot_;
  const ExclusionList& exclusions_;
  Ranking& ranking_;
  std::uint16_t threshold_ = 0;
};

// The downloads a file got since `then`, its count in the snapshot counted from, if it
// was there: `now` less it, or all of `now` when the count went down.
std::uint16_t downloads_since(std::uint16_t now, std::optional<std::uint16_t> then);

}  // namespace quorlix
