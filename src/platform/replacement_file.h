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
// run replacing the same target (rules/temporary_name.h): a temporary of that
// target's naming that nothing has written for an hour, or one of this process-number
// space whose process is gone. Only plain files reached without following a link are
// removed.
//
// What a plain truncating open would have done is kept where operators rely on it:
// - an existing target keeps what the host keeps of a file besides its content, as far as
//   the file system allows: on POSIX hosts its permission bits and its owner and group;
//   on Windows its attributes and access list. What the file system refuses to carry
//   over (modes and owners on a FAT stick or some shares, an access list) stays as a
//   plain create makes it: 0666 less the umask, the folder's access list;
// - where the plain open would fail (a directory of that name, a file or a directory the
//   user may not write, a read-only file on Windows), create() fails too;
// - a writable target in a folder that refuses the user a new file is written in place,
//   as the plain open would write it, and written_in_place() says so. Any other failure
//   to make the temporary file (a full disk, no free inode, a quota, no descriptor left,
//   a read-only file system) fails create() and leaves the old content whole.
// On POSIX hosts besides, where a bulletin folder may be shared with other users and a
// run may be root's:
// - a target that is a symbolic link is replaced at the file it points to, but only when
//   the link belongs to the user running or to the owner of the folder holding it, at
//   every link of a chain, whatever the folder's mode or the host's own guard for links;
// - a target that exists but is not a regular file is never renamed over: the null
//   device is written in place, and anything else (a FIFO, a socket, any other device) is
//   refused without being opened, since opening some devices acts on them.
// On Windows a link is never followed: the new file takes the link's name. A caller
// reading the old bulletin through the BBS can hold it so that it cannot be renamed
// over; commit() then tries again while the run's wait allows (platform/process.h)
// before it fails.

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
  bool make_temporary(SystemError& refusal);
  void fail(SystemError error);

  // The file being written: a descriptor on POSIX hosts, a HANDLE on Windows; -1 when
  // none is open.
  std::intptr_t file_ = -1;
  bool failed_ = false;
  bool in_place_ = false;    // writing the target itself, not a temporary file
  std::string target_path_;  // the file finally replaced, links resolved
  // The temporary file's name; empty while it has none (POSIX hosts).
  std::string temporary_path_;
  // Whether that name outlives the file's handle: not while a Windows file is marked for
  // deletion.
  bool temporary_kept_ = false;
  ReplacementError error_;
  std::optional<InPlace> written_in_place_;
};

// Removes the temporary files beside `target` that earlier runs replacing it left behind,
// as create() does before it starts: for a target this run does not replace.
void remove_stale_temporaries(const std::string& target);

// Removes the temporary file of a replacement in progress when the process is stopped
// (SIGHUP, SIGINT or SIGTERM; on Windows Ctrl+C, Ctrl+Break, closing the console, logging
// off or shutting down), then lets the process end as it would have.
void remove_temporary_files_on_termination();

// The process-number space tag that this process's temporary files carry
// (rules/temporary_name.h); empty where the host cannot tell its space.
const std::string& this_process_space();

}  // namespace quorlix::platform
