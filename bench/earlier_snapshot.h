#pragma once
// The download history a whole run with the window on finds: a snapshot of the filebase
// as it stood a day before the run's local day, written as the program writes one, so
// that the run counts a window from it and writes the window bulletins.
//
// The earlier day's counts are today's less an eighth, so that the window bulletins list
// files in the same order of counts as the filebase's (a climbing filebase climbs in its
// window too), and its last kNewFiles files are missing, uploads since that day: as on a
// real board, today's files run past the snapshot's, and the first of them that the run
// does not find where it looks builds the index of the earlier files by name.

#include <cstdint>
#include <string>

namespace quorlix::bench {

inline constexpr std::uint32_t kNewFiles = 100;

// Empties `history_folder`, a folder of the benchmark's own, and writes into it the
// earlier day's snapshot of the filebase at `filebase`, of the board `board` (the
// filebase path as the configuration names it). Stops the benchmark when it cannot.
void write_earlier_snapshot(const std::string& history_folder, const std::string& board,
                            const std::string& filebase);

// Where a run today keeps today's snapshot in `history_folder`: removed before a timed run,
// it makes that run the day's first, as a nightly run is.
std::string todays_snapshot_path(const std::string& history_folder);

// The board a run of `config` keeps its history for. Stops the benchmark when the
// configuration cannot be read.
std::string board_of(const std::string& config);

}  // namespace quorlix::bench
