#pragma once
// What each host supplies to the replacement of a file (platform/replacement_file.h).
//
// replacement_file.cpp writes the protocol once: the temporary file's name and its making,
// what is kept of the old file, writing in place, the sweep of what killed runs left,
// commit and abandon. replacement_file_posix.cpp and replacement_file_windows.cpp each
// supply only these calls of their OS. Paths are the program's bytes; a `prefix` is a
// folder as it begins the paths of its files: empty for the current folder, otherwise
// ending in a separator.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/replacement_file.h"
#include "platform/system_error.h"
#include "rules/wait_budget.h"

namespace quorlix::platform::replacement_host {

// An open file: a descriptor on POSIX hosts, a HANDLE on Windows.
using File = std::intptr_t;
inline constexpr File kNoFile = -1;

// What stands where the new content goes.
struct Existing {
  enum class Kind { Absent, RegularFile, NullDevice };
  Kind kind = Kind::Absent;
  // What a POSIX host carries over to the new file, and the old file's number of names.
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t links = 1;
};

enum class Creation { Made, NameTaken, Failed };

// The file that a replacement of `path` writes in the end (POSIX hosts: `path` with its
// links followed by the kernel, as an open would; Windows: `path`) and what stands there.
// False, with `error` set, where a plain open for writing would fail, where what stands
// there is not to be written, or for a root run's path that others could change.
bool find_target(const std::string& path, std::string& target, Existing& existing,
                 ReplacementError& error);

// A new file at `path`, never an existing one, hidden where the host hides files, with
// the permission bits (no set-id bits) of what stands at the target, if anything.
Creation create_temporary(const std::string& path, const Existing& existing, File& file,
                          SystemError& error);
// Whether a temporary file could not be made because the user may not add files to the
// folder, the case where a plain open of an existing target still works.
bool refused_for_permission(SystemError error);
// Opens the target that stands as `existing` says for writing in place: truncated when it
// is a regular file. Nothing else that stands there is written: false, with `error` set.
bool open_in_place(const std::string& target, const Existing& existing, File& file,
                   ReplacementError& error);
// Gives the temporary file the owner, group and mode of the old target, as far as the
// file system allows; never wider than the old.
void carry_metadata(File file, const Existing& existing);

bool write_all(File file, std::string_view bytes, SystemError& error);
// Starts writing `size` bytes from `offset` of `file` to the device and returns without
// waiting, so that sync() later has less to wait for. Only a hint: a host without such a
// call does nothing, and what fails shows at sync().
void start_write_back(File file, std::uint64_t offset, std::uint64_t size);
// Flushes what was written to the device; nothing to do for the null device.
bool sync(File file, SystemError& error);
// Just before the rename, what callers see under the name must be final (Windows: the old
// file's attributes and access list; `access_list_not_kept` says when the list could not
// be given). Nothing to do on POSIX hosts.
bool finish_temporary(File file, const std::string& target,
                      std::optional<SystemError>& access_list_not_kept, SystemError& error);
bool close_file(File file, SystemError& error);
// Puts the closed temporary file in the target's place in one rename, tried again within
// `wait` while another program keeps the target busy (Windows).
bool rename_over(const std::string& temporary_path, const std::string& target, WaitBudget* wait,
                 SystemError& error);
void remove_file(const std::string& path);

std::uint64_t process_id();
// The temporary file that the termination handler removes, or none.
void set_pending(const std::string& path);
void clear_pending();

struct FolderEntry {
  std::string name;
  std::chrono::seconds unwritten_for{0};
};
// The plain files in the folder `prefix` whose names begin with `name_start`, seen without
// following a link.
std::vector<FolderEntry> list_plain_files(const std::string& prefix, std::string_view name_start);
// Removes the file `name` in the folder `prefix` if it is a plain file reached without
// following a link; anything else stays.
void remove_plain_file(const std::string& prefix, const std::string& name);

// The folder of `path` as the prefix of its files' paths, and as the program names it
// ("." for the current folder).
std::string folder_prefix(const std::string& path);
std::string folder_name(const std::string& path);

}  // namespace quorlix::platform::replacement_host
