#pragma once
// Replaces an output file whole, or leaves it as it was. The new content goes to a
// temporary file beside the target and is renamed over it in one rename once every byte is
// written and synced, so that a full disk, a size limit or a killed run never leaves
// callers a bulletin cut short, nor a moment without one. The target keeps what the host
// keeps of a file besides its content, as far as the file system allows. The temporary
// file goes with its run where the host allows it (an unnamed file, a file marked for
// deletion), and what a run killed at the last moment leaves, a later run sweeps.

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
  // Starts replacing `path`; nothing exists yet under a name callers could see. Nothing,
  // with `error` saying why, where a plain open for writing would fail (a folder, a file
  // the user may not write, a read-only file on Windows), where the temporary file cannot
  // be made for any reason but the folder's permission (a full disk, no inode, a quota),
  // and on POSIX hosts, where a bulletin folder may be shared and the run root's, for a
  // link owned by neither the user nor its folder's owner at any link of a chain, and for
  // what is not a regular file: opening a device may act on it, so only the null device
  // is opened, and written in place. Windows follows no link: the new file takes its name.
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
  // fail too. Every few MiB written, the host is asked to start writing them to the disk
  // where it can, so that a large file's sync does not wait for all of it at the end.
  bool write(std::string_view bytes);

  // Syncs what was written to the disk, so that a later commit() can no longer fail for
  // want of space. False on any failure (error() says why).
  bool sync();

  // Syncs, closes and renames the new content over the target. False on any failure
  // (error() says why), in which case the target is as it was and the temporary file is
  // gone. On Windows a caller reading the old bulletin through the BBS can hold it so that
  // it cannot be renamed over; the rename is tried again within the run's wait.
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
  std::uint64_t written_size_ = 0;
  std::uint64_t written_back_size_ = 0;  // what write-back was started for
  bool in_place_ = false;                // writing the target itself, not a temporary file
  std::string target_path_;              // the file finally replaced, links resolved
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
