#pragma once
// A file opened for reading only, the way the BBS's own files must be opened while the
// BBS runs: no lock is taken or waited for, nothing is ever written, and the BBS may hold
// the same file open for reading and writing at the same time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/file_mapping.h"

namespace quorlix::platform {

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

  // Maps `size` bytes from byte `offset` for guarded reading; nothing when the file does
  // not hold them all now or cannot be mapped. The mapping must not outlive this file.
  std::optional<FileMapping> map(std::uint64_t offset, std::size_t size) const {
    return FileMapping::map(fd_, offset, size);
  }

  // Tells the OS that the file will be read once from start to end.
  void advise_sequential() const;

  void close();

 private:
  explicit ReadOnlyFile(int fd) : fd_(fd) {}

  int fd_ = -1;
};

}  // namespace quorlix::platform
