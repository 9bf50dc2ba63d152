#pragma once
// The names of the temporary files that replace a bulletin, and which of them an earlier
// run left behind: the same rules on every host, since Linux and Windows runs (two
// machines on a share, a DOS emulator's drive, containers) may meet in one folder.
//
//   .<target>.<space>.<process>.<attempt>.<hex time>.tmp
//
// <space> names the process-number space the writing process runs in (a machine's PID
// namespace, a Windows host or wine prefix): 12 hex digits hashed from what identifies
// that space, so that a machine's own identifiers never show in a shared folder. Whether a
// process number is running means something only in the space it was given out in. A
// name without the space field, ending in `.tmp` or `.old`, is of an unknown space.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorlix {

inline constexpr std::size_t kSpaceTagSize = 12;

// The tag of the process-number space that `identity` describes, as lower-case hex digits;
// empty when `identity` is empty (a space that cannot be told apart from others).
std::string process_space_tag(std::string_view identity);

// The name of a temporary file replacing the file named `target_name`, made by process
// `process_id` of the space `space`: hidden, unique to the process and the attempt. A
// process of an unknown space (`space` empty) leaves the space field out.
std::string temporary_name(std::string_view target_name, std::string_view space,
                           std::uint64_t process_id, unsigned attempt, std::int64_t made_at);

// Whether the file `entry_name`, beside the file named `target_name`, is a temporary file
// that an earlier run replacing it left behind, seen by a process of the space `our_space`:
// of that naming, and either nothing has written it for an hour, or it is of our own space
// and its process is not running (`process_running` says). A running replacement writes
// its file within seconds, so neither rule takes one away; a file of another space, or of
// an unknown one, goes by the hour alone, since its process number means nothing here.
bool is_stale_temporary(std::string_view entry_name, std::string_view target_name,
                        std::string_view our_space, std::chrono::seconds unwritten_for,
                        bool (*process_running)(std::uint64_t process_id));

}  // namespace quorlix
