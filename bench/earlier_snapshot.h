#pragma once
// The download history a whole run with the window on finds: a snapshot of the filebase
// as it stood a day before the run's local day, written by the binary measured itself, so
// that each build finds a snapshot in its own format (the format may change between the
// two builds measured side by side).
//
// The earlier day's filebase holds today's files less the last kNewFiles, each with its
// count less an eighth, so that the window bulletins list files in the same order of
// counts as the filebase's (a climbing filebase climbs in its window too), and the last
// kNewFiles are uploads since that day: as on a real board, today's files run past the
// snapshot's, and the first of them that the run does not find where it looks builds the
// index of the earlier files by name.
//
// Every child runs under kTimeZone; the run that writes the earlier snapshot runs under
// kDayBeforeTimeZone, 24 hours behind it, in which the same instant falls on the local day
// before.

#include <cstdint>
#include <string>

#include "history/local_day.h"

namespace quorlix::bench {

inline constexpr std::uint32_t kNewFiles = 100;
inline constexpr const char* kTimeZone = "UTC0";
inline constexpr const char* kDayBeforeTimeZone = "UTC24";

// Writes at `earlier`, a new file, the earlier day's filebase of the filebase at `today`.
// It is not synced: it is to be removed once the earlier snapshot is made. Stops the
// benchmark when it cannot.
void write_earlier_filebase(const std::string& today, const std::string& earlier);

// Removes everything in `folder`, a folder of the benchmark's own. Stops the benchmark
// when it cannot.
void empty_folder(const std::string& folder);

// Today's local day under this process's TZ, which is the children's.
LocalDay todays_local_day();

// Where a run today keeps today's snapshot in `history_folder`: removed before a timed run,
// it makes that run the day's first, as a nightly run is.
std::string todays_snapshot_path(const std::string& history_folder);

}  // namespace quorlix::bench
