#pragma once
// POSIX only: a read-only view of part of a file through the memory map, for looking at a
// few bytes of many records without copying all of them out of the page cache
// (look_through_mapping, platform/file_mapping.h, is built on it).
//
// A mapped file can shrink under the mapping while the BBS runs, and touching a page past
// its new end raises SIGBUS, which would kill the process. So the bytes are never handed
// out to be kept: they are looked at only inside read(), under a guard that turns such a
// fault into a false result. read() is false too when the file no longer holds the whole
// range once the work is done, since the last page of a shrunken file reads as zeros past
// the new end. On a false result the caller discards whatever the work produced and reads
// the range the ordinary way.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

namespace quorlix::platform {

class FileMapping {
 public:
  // Maps `size` bytes (at least 1) of the open file `fd` from byte `offset`, which need
  // not fall on a page boundary of any size. Nothing when the file does not hold the whole
  // range now or it cannot be mapped. `fd` must stay open for as long as the mapping
  // exists.
  static std::optional<FileMapping> map(int fd, std::uint64_t offset, std::size_t size);

  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&&) = delete;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping();

  // Calls `work(bytes)` with the mapped range. `work` may be stopped at any instruction,
  // so it must only read the bytes and fill memory that the caller throws away when the
  // result is false: no allocation, no I/O, no lasting change to shared state. One guarded
  // read runs at a time.
  template <typename Work>
  bool read(Work& work) const {
    static_assert(!std::is_const_v<Work>);
    return read_guarded(
        [](std::span<const char> bytes, void* context) { (*static_cast<Work*>(context))(bytes); },
        &work);
  }

 private:
  FileMapping(int fd, void* base, std::size_t lead, std::size_t size, std::uint64_t end)
      : fd_(fd), base_(base), lead_(lead), size_(size), end_(end) {}

  bool read_guarded(void (*work)(std::span<const char>, void*), void* context) const;

  int fd_ = -1;
  void* base_ = nullptr;
  std::size_t lead_ = 0;  // mapped bytes before the offset, from the page boundary
  std::size_t size_ = 0;
  std::uint64_t end_ = 0;  // file offset just past the range
};

}  // namespace quorlix::platform
