#pragma once
// What each host supplies to the replacement of a file (platform/replacement_file.h).
//
// replacement_file.cpp writes the protocol once: where the new content goes, what is
// kept of the old file, the naming of temporary files and their retries, the sweep of
// what killed runs left, commit and abandon. replacement_file_posix.cpp and
// replacement_file_windows.cpp each supply only these calls of their OS. Paths are the
// program's bytes; a `prefix` is a folder as it begins the paths of its files: empty for
// the current folder, otherwise ending in a separator.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/replacement_file.h"
#include "platform/system_error.h"

namespace quorlix::platform::replacement_host {

// An open file: a descriptor on POSIX hosts, a HANDLE on Windows.
using File = std::intptr_t;
inline constexpr File kNoFile = -1;

// What stands where the new content goes.
struct Existing {
  enum class Kind { Absent, RegularFile, NullDevice };
  Kind kind = Kind::Absent;
  // The target open for writing and not truncated: always for the null device; for a
  // regular file where it could be opened, else `open_error` says why not.
  File file = kNoFile;
  SystemError open_error;
  // What a POSIX host carries over to the new file.
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

enum class Creation { Made, NameTaken, Failed };

// The file that a replacement of `path` writes in the end: on POSIX hosts `path` with
// its links followed where their owners are trusted; on Windows `path` itself. Nothing,
// with `error` set, when it is not to be written.
std::optional<std::string> resolve_target(const std::string& path, ReplacementError& error);

// What stands at `target`, as resolve_target() gave it. False, with `error` set, where a
// plain open for writing would fail, or where what stands there is not to be written.
bool inspect_target(const std::string& target, Existing& existing, ReplacementError& error);

// A new file in the folder `prefix` that has no name and goes with its handle; kNoFile
// where the host or the file system has none.
File create_unnamed_temporary(const std::string& prefix);
// A new file at `path`, hidden, never an existing one. `goes_with_handle` says whether it
// is removed when its handle closes (until keep_temporary()).
Creation create_temporary(const std::string& path, File& file, bool& goes_with_handle,
                          SystemError& error);
// Whether a temporary file could not be made because the user may not add files to the
// folder, the case where a plain open of an existing target still works.
bool refused_for_permission(SystemError error);
// Truncates the existing target to write it in place. Nothing else that stands there is
// written: false, with `error` set.
bool begin_in_place(const std::string& target, Existing& existing, ReplacementError& error);
// Gives the temporary file what the host keeps of the old target besides its content,
// as far as the file system allows; what it refuses stays as a plain create made it.
void carry_metadata(File file, const Existing& existing);

bool write_all(File file, std::string_view bytes, SystemError& error);
// Starts writing `size` bytes from `offset` of `file` to the device and returns without
// waiting, so that sync() later has less to wait for. Only a hint: a host without such a
// call does nothing, and what fails shows at sync().
void start_write_back(File file, std::uint64_t offset, std::uint64_t size);
// Flushes what was written to the device; nothing to do for the null device.
bool sync(File file, SystemError& error);
// Makes the finished, synced temporary file ready to be renamed over the target, so that
// it outlives its handle (`kept` says whether its name now does, even on failure). A
// POSIX host names an unnamed file (`temporary_path`, empty until then, gets the name;
// `file` may become a named copy); Windows gives it its final attributes and security
// and takes back its deletion.
bool keep_temporary(File& file, const std::string& target, std::string& temporary_path, bool& kept,
                    SystemError& error);
bool close_file(File file, SystemError& error);
// Puts the closed temporary file in the target's place in one rename.
bool rename_over(const std::string& temporary_path, const std::string& target, SystemError& error);
void remove_file(const std::string& path);

std::uint64_t process_id();
// What tells this process's process-number space from every other, as bytes that
// rules/temporary_name.h hashes; empty where the host cannot tell.
std::string process_space_identity();
bool process_running(std::uint64_t process_id);
// The temporary file that the termination handler removes, or none.
void set_pending(const std::string& path);
void clear_pending();

struct FolderEntry {
  std::string name;
  std::chrono::seconds unwritten_for{0};
};
// The files in the folder `prefix` whose names begin with `name_start`, but for folders
// and what the listing already shows to be no plain file.
std::vector<FolderEntry> list_folder(const std::string& prefix, std::string_view name_start);
// Removes the file `name` in the folder `prefix` if it is a plain file reached without
// following a link; anything else stays.
void remove_plain_file(const std::string& prefix, const std::string& name);

// The folder of `path` as the prefix of its files' paths, and as the program names it
// ("." for the current folder).
std::string folder_prefix(const std::string& path);
std::string folder_name(const std::string& path);

// The next fresh name for a temporary file beside `target`.
std::string next_temporary_path(const std::string& target);

// Calls `make` with fresh temporary names beside `target` until a name is not taken;
// `path` is the name made, then pending, or empty. (Pending only once made: a name that
// was taken is someone else's file. A run stopped in between leaves a file of its own
// naming, which a later run sweeps.)
template <typename Make>
Creation with_fresh_name(const std::string& target, std::string& path, Make&& make) {
  constexpr int kNameAttempts = 100;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = next_temporary_path(target);
    const Creation made = make(path);
    if (made == Creation::Made) {
      set_pending(path);
      return made;
    }
    if (made == Creation::Failed) break;
  }
  path.clear();
  return Creation::Failed;
}

}  // namespace quorlix::platform::replacement_host
