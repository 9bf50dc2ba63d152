#pragma once
// A file opened for reading only, the way the BBS's own files must be opened while the
// BBS runs: no lock is taken or waited for, nothing is ever written, and the BBS may hold
// the same file open for reading and writing at the same time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorlix::platform {

enum class MappedLook;

class ReadOnlyFile {
 public:
  enum class Kind {
    Readable,     // anything that reads like a file: a regular file, a pipe
    RegularFile,  // a regular file only: it must have a size and allow positioned reads
  };

  // Opens `path` as it is. Fails for a directory, for whatever `kind` rules out, and for
  // every reason the OS gives.
  static std::optional<ReadOnlyFile> open(const std::string& path, Kind kind);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // The size in bytes as the file is now; nothing when it cannot be determined.
  std::optional<std::uint64_t> size() const;

  // Fills `buffer` from the current position and advances it. Stops early only at the
  // end of the file or on an error; returns the number of bytes read.
  std::size_t read(std::span<char> buffer);

  // Fills `buffer` from byte `offset` without moving the current position. Stops early
  // only at the end of the file or on an error; returns the number of bytes read.
  std::size_t read_at(std::uint64_t offset, std::span<char> buffer) const;

  // True once a read stopped at bytes that another program kept locked for longer than
  // the run's wait allows (platform/wait_budget.h). A BBS on Windows locks the records it
  // updates, and a lock there stops reads; POSIX locks never do. Such a read returns
  // fewer bytes than the file holds, which must not be taken for the end of the file.
  bool stopped_by_lock() const { return stopped_by_lock_; }

  // Tells the OS that the file will be read once from start to end.
  void advise_sequential() const;

  void close();

 private:
  // The memory map reaches the file by the host's own handle (platform/file_mapping.h).
  friend MappedLook look_through_mapping(const ReadOnlyFile& file, std::uint64_t offset,
                                         std::size_t size,
                                         void (*work)(std::span<const char>, void*), void* context);

  // The host's handle: a descriptor, or a handle the size of a pointer. Every host
  // marks "none" with -1.
  static constexpr std::intptr_t kNoHandle = -1;

  explicit ReadOnlyFile(std::intptr_t handle) : handle_(handle) {}

  // The host's one read of up to `buffer.size()` bytes, from `offset` without moving the
  // current position, or from the current position when there is no offset: the number
  // of bytes it gave, 0 at the end of the file or on an error.
  std::size_t read_some(std::optional<std::uint64_t> offset, std::span<char> buffer) const;

  std::intptr_t handle_ = kNoHandle;
  mutable bool stopped_by_lock_ = false;
};

}  // namespace quorlix::platform
