#pragma once
// Replaces an output file whole, or leaves it as it was.
//
// The new content goes to a temporary file beside the target, which is renamed over the
// target in one rename only once every byte has been written and synced. A full disk, a
// file-size limit or a killed run therefore never leaves callers a bulletin cut short, nor
// a moment without one: they see the old bulletin or the new one.
//
// The temporary file does not outlive its run where the host allows it: on Linux it has
// no name until just before the rename (O_TMPFILE; a file system without it gets a hidden
// named file), on Windows it is marked for deletion until then, so a killed run's file
// goes with its handle. What a run killed in that last moment leaves is swept by a later
// run replacing the same target: a temporary of that target's name whose process is gone,
// or that nothing has written for an hour. What a plain truncating open would have done is kept
// where operators rely on it:
// - an existing target keeps what the host keeps of a file besides its content: on POSIX
//   hosts its permission bits and, where the OS allows, its owner and group (a new one
//   gets 0666 less the umask, as a plain create gives); on Windows its attributes and
//   security (a new one gets the normal attribute);
// - where the plain open would fail (a directory of that name, a file or a directory the
//   user may not write, a read-only file on Windows), create() fails too.
// On POSIX hosts besides:
// - a target that is a symbolic link is replaced at the file it points to;
// - a target that exists but is not a regular file (a device such as /dev/null) is
//   written in place, since renaming over it would replace the device itself; so is a
//   writable target in a folder where no temporary file can be made.
// On Windows a caller reading the old bulletin through the BBS can hold it so that it
// cannot be renamed over; commit() then tries again while the run's wait allows
// (platform/wait_budget.h) before it fails.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace quorlix::platform {

// Why a replacement could not be started or finished.
struct ReplacementError {
  enum class Reason {
    None,
    System,           // the OS refused a call; `error` says why
    LinkNotFollowed,  // a link owned by neither this user nor its folder's owner
    NotRegularFile,   // a folder, a FIFO, a socket or a device other than the null device
  };
  Reason reason = Reason::None;
  SystemError error;
  // The file or folder the failure concerns, as the program names it (the path given, or
  // the file a followed link names).
  std::string path;
};

class ReplacementFile {
 public:
  // Starts replacing `path`. Nothing exists yet under a name callers could see. Nothing
  // when it cannot start, with `error` saying why.
  static std::optional<ReplacementFile> create(const std::string& path, ReplacementError& error);
  static std::optional<ReplacementFile> create(const std::string& path) {
    ReplacementError ignored;
    return create(path, ignored);
  }

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Abandons the replacement unless commit() succeeded.
  ~ReplacementFile();

  // Writes all of `bytes`. False on any failure (error() says why); later writes then
  // fail too.
  bool write(std::string_view bytes);

  // Syncs, closes and renames the new content over the target. False on any failure
  // (error() says why), in which case the target is as it was and the temporary file is
  // gone.
  bool commit();

  // Removes the temporary file; the target stays as it was.
  void abandon();

  const ReplacementError& error() const { return error_; }

  // Set when the target is written in place, not through a temporary file, because its
  // folder refused a new file for want of permission: the folder and the system's reason.
  // A caller can then see the target cut short while it is written. (The null device is
  // written in place too, without it.)
  struct InPlace {
    std::string folder;
    SystemError reason;
  };
  const std::optional<InPlace>& written_in_place() const { return written_in_place_; }

 private:
  ReplacementFile() = default;
  // Links the unnamed temporary file in under a hidden name beside the target.
  bool give_name();

  // The file being written: a descriptor on POSIX hosts, a HANDLE on Windows; -1 when
  // none is open.
  std::intptr_t file_ = -1;
  bool failed_ = false;
  bool in_place_ = false;    // writing the target itself, not a temporary file
  bool unnamed_ = false;     // the temporary file has no name yet (POSIX hosts)
  std::string target_path_;  // the file finally replaced, links resolved
  std::string temporary_path_;
  ReplacementError error_;
  std::optional<InPlace> written_in_place_;
};

// Removes the temporary file of a replacement in progress when the process is stopped
// (SIGHUP, SIGINT or SIGTERM; on Windows Ctrl+C, Ctrl+Break, closing the console, logging
// off or shutting down), then lets the process end as it would have.
void remove_temporary_files_on_termination();

// The name of a temporary file replacing the file named `target_name`, made by process
// `process_id`: hidden, unique to the process and the attempt, and recognisable by later
// runs.
std::string temporary_name(std::string_view target_name, std::uint64_t process_id, unsigned attempt,
                           std::int64_t made_at);

// Whether the file `entry_name`, beside the file named `target_name`, is a temporary file
// that an earlier run replacing it left behind: of that naming, and either its process is
// not running (`process_running` says) or the file has not been written for an hour.
// A running replacement writes its file within seconds, so neither rule takes one away.
bool is_stale_temporary(std::string_view entry_name, std::string_view target_name,
                        std::chrono::seconds unwritten_for,
                        bool (*process_running)(std::uint64_t process_id));

}  // namespace quorlix::platform
