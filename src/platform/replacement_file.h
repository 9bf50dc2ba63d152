#pragma once
// Replaces an output file whole, or leaves it as it was. The new content goes to a
// temporary file beside the target, made for this replacement alone, and is renamed over
// the target in one rename once every byte is written and synced, so that a full disk, a
// size limit or a killed run never leaves callers a bulletin cut short, nor a moment
// without one. The target keeps what the host keeps of a file besides its content, as far
// as the file system allows, and never becomes readable by more users than before.
//
// The temporary file is removed on every failure, and when the process is stopped by a
// signal or a console event; what a run killed outright leaves, a later run removes once
// it is twelve hours old (rules/temporary_name.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/root_only.h"
#include "platform/system_error.h"
#include "rules/wait_budget.h"

namespace quorlix::platform {

// Why a replacement could not be started or finished.
struct ReplacementError {
  enum class Reason {
    None,
    System,          // the OS refused a call; `error` says why
    NotRegularFile,  // a folder, a FIFO, a socket or a device other than the null device
    LinkToNothing,   // a link whose file is not there: no file is made through a link
    HardLinks,       // to be written in place, but it has other names that would change too
    NotRootOnly,     // a root run's path that another user could change: `not_root_only`
  };
  Reason reason = Reason::None;
  SystemError error;
  // The file or folder the failure concerns, as the program names it (the path given, or
  // the file a followed link names).
  std::string path;
  std::optional<NotRootOnly> not_root_only;
};

class ReplacementFile {
 public:
  // Starts replacing `path`; nothing exists yet under a name callers could see. A link is
  // followed as an open would follow it (Windows follows none: the new file takes the
  // link's name). Nothing, with `error` saying why, where a plain open for writing would
  // fail (a folder, a file the user may not write, a read-only file on Windows), for what
  // is not a regular file (opening a device may act on it, so only the null device is
  // opened, and written in place), for a root run's path that only root may not change
  // (platform/root_only.h), and where the temporary file cannot be made for any reason but
  // the folder's permission (a full disk, no inode, a quota). A rename that a caller
  // holding the old file stops (Windows) is tried again within `wait`, if given.
  static std::optional<ReplacementFile> create(const std::string& path, ReplacementError& error,
                                               WaitBudget* wait = nullptr);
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
  // fail too. Every few MiB written, the host is asked to start writing them to the disk
  // where it can, so that a large file's sync does not wait for all of it at the end.
  bool write(std::string_view bytes);

  // Syncs what was written to the disk, so that a later commit() can no longer fail for
  // want of space. False on any failure (error() says why).
  bool sync();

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

  // Set after commit() when the old file's access list could not be given to the new one
  // (Windows): the system's reason. The new file then has its folder's, as a new file would.
  const std::optional<SystemError>& access_list_not_kept() const { return access_list_not_kept_; }

 private:
  ReplacementFile() = default;
  void fail(SystemError error);

  // The file being written: a descriptor on POSIX hosts, a HANDLE on Windows; -1 when
  // none is open.
  std::intptr_t file_ = -1;
  bool failed_ = false;
  std::uint64_t written_size_ = 0;
  std::uint64_t written_back_size_ = 0;  // what write-back was started for
  bool in_place_ = false;                // writing the target itself, not a temporary file
  std::string target_path_;              // the file finally replaced, links resolved
  std::string temporary_path_;           // empty once renamed or removed
  WaitBudget* wait_ = nullptr;
  ReplacementError error_;
  std::optional<InPlace> written_in_place_;
  std::optional<SystemError> access_list_not_kept_;
};

// Removes the temporary files beside `target` that earlier runs left behind, as create()
// does before it starts: for a target this run does not replace.
void remove_stale_temporaries(const std::string& target);

// Removes the temporary file of a replacement in progress when the process is stopped
// (SIGHUP, SIGINT or SIGTERM; on Windows Ctrl+C, Ctrl+Break, closing the console, logging
// off or shutting down), then lets the process end as it would have.
void remove_temporary_files_on_termination();

}  // namespace quorlix::platform
