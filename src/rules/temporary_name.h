#pragma once
// The names of the temporary files that replace a file, and which of them an earlier run
// left behind: the same rules on every host, since Linux and Windows runs (two machines
// on a share, a DOS emulator's drive, containers) may meet in one folder.
//
//   .<target>.<process>.<attempt>.<hex time>.tmp
//
// Hidden, and unique to the process, its attempt and the second it was made. Earlier
// releases put a field of twelve hex digits before <process>; such names go by the same
// rule.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorlix {

// A run writes its temporary file within seconds, and removes it on every failure and
// every stop it is told of; one nothing has written for this long was left by a run
// killed outright. Twelve hours, not less: FAT keeps local time and a share's clock can
// be off by hours, and a nightly run comes a day later anyway.
inline constexpr std::chrono::hours kTemporaryLeftAfter{12};

// The name of a temporary file replacing the file named `target_name`, made by process
// `process_id` at its attempt `attempt`, at `made_at` (seconds since 1970).
std::string temporary_name(std::string_view target_name, std::uint64_t process_id, unsigned attempt,
                           std::int64_t made_at);

// Whether the file `entry_name`, beside the file named `target_name`, is a temporary file
// of that naming, in either form, that nothing has written for kTemporaryLeftAfter.
bool is_stale_temporary(std::string_view entry_name, std::string_view target_name,
                        std::chrono::seconds unwritten_for);

}  // namespace quorlix
