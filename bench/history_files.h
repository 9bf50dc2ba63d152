#pragma once
// What a run with the window spends on its history's files, timed alone in this process
// with the program's own functions: the earlier day's snapshot read and checked, and
// today's snapshot of as many files written, synced and put in place. No scan, no name
// hashed, no bulletin. Set beside what the window adds to a run, it shows how much of that
// the files alone take; a run overlaps part of the sync's wait with its scan.

#include <cstdint>
#include <string>

namespace quorlix::bench {

// The history's file work for a board of `records` files whose filebase the configuration
// names `board`, in `folder`, a folder of the benchmark's own; the seconds it took. The
// snapshot read is the one this function wrote the time before (the first time, one it
// writes untimed), so its format is always this build's, whatever binaries are measured;
// each timed write is the day's first. Stops the benchmark when a snapshot cannot be read
// or written.
double history_files_seconds(const std::string& folder, const std::string& board,
                             std::uint32_t records);

}  // namespace quorlix::bench
