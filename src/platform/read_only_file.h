#pragma once
// A file opened for reading only, the way the BBS's own files must be opened while the
// BBS runs: no lock is taken or waited for, nothing is ever written, and the BBS may hold
// the same file open for reading and writing at the same time.
//
// A read says how it ended, so that no layer above can take a failing disk for the end of
// the file: the buffer filled, the end of the file met first, the system refusing the
// read, or another program's lock holding it past the run's wait.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/root_only.h"
#include "platform/system_error.h"
#include "rules/wait_budget.h"

namespace quorlix::platform {

struct ReadResult {
  enum class Outcome {
    Complete,  // the buffer is full
    End,       // the file ended first: `size` bytes came before it
    Failed,    // the system refused the read: `error` says why
    // Another program kept the bytes locked for longer than the run's wait allows
    // (platform/process.h). A BBS on Windows locks the records it updates, and a lock
    // there stops reads; POSIX locks never do.
    Locked,
  };
  Outcome outcome = Outcome::Complete;
  std::size_t size = 0;  // bytes placed in the buffer
  SystemError error;
};

class ReadOnlyFile {
 public:
  enum class Kind {
    FileOrPipe,   // a regular file or a pipe: anything read from start to end
    RegularFile,  // a regular file only: it must have a size and allow positioned reads
  };

  // Why an open failed.
  struct OpenError {
    enum class Reason {
      System,          // the OS refused it: `error` says why
      Folder,          // the path names a folder
      NotRegularFile,  // a device, a pipe or a socket where a regular file must be
      NotRootOnly,     // a root run's path that another user could change
    };
    Reason reason = Reason::System;
    SystemError error;
    std::optional<NotRootOnly> not_root_only;
  };

  // Opens `path` as it is, telling the host, where it has a way, that the file is read
  // from start to end. It is looked at first, and opened for reading only if it is of
  // `kind`: opening a device can act on it. Nothing for a folder, for whatever `kind`
  // rules out, for a root run's path that only root may not change (platform/root_only.h),
  // and for every reason the OS gives, with `error` saying which. A read that
  // another program's lock stops is tried again within `wait`, if given; without one it
  // is Locked at once.
  static std::optional<ReadOnlyFile> open(const std::string& path, Kind kind, OpenError& error,
                                          WaitBudget* wait = nullptr);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // The size in bytes as the file is now; nothing when it cannot be determined.
  std::optional<std::uint64_t> size() const;

  // Fills `buffer` from the current position and advances it.
  ReadResult read(std::span<char> buffer);

  // Fills `buffer` from byte `offset` of the file without moving the current position.
  ReadResult read_bytes_at(std::uint64_t offset, std::span<char> buffer) const;

  void close();

 private:
  // The host's handle: a descriptor, or a handle the size of a pointer. Every host
  // marks "none" with -1.
  static constexpr std::intptr_t kNoHandle = -1;

  ReadOnlyFile(std::intptr_t handle, WaitBudget* wait) : handle_(handle), wait_(wait) {}

  // The host's one read of up to `buffer.size()` bytes, from `offset` without moving the
  // current position, or from the current position when there is no offset. Complete
  // with `size` the bytes it gave (at least one), or End with none at the end of the file.
  ReadResult read_some(std::optional<std::uint64_t> offset, std::span<char> buffer) const;
  // Read_some until `buffer` is full or a read ends otherwise.
  ReadResult fill(std::optional<std::uint64_t> offset, std::span<char> buffer) const;
  // The host's close of a handle, whose failure loses nothing: nothing was written.
  static void close_handle(std::intptr_t handle);

  std::intptr_t handle_ = kNoHandle;
  WaitBudget* wait_ = nullptr;
};

}  // namespace quorlix::platform
