#pragma once
// POSIX only: a read-only view of part of a file through the memory map, for a pass that
// needs a few bytes of every record, where copying them all out of the page cache can
// cost more than the pass. Windows never maps a file: while a view of it is mapped, the
// BBS's own SetEndOfFile on that file fails.
//
// The BBS may shrink the file under the view, and touching a page past its new end raises
// SIGBUS. So the bytes are looked at only inside read(), under a guard that turns such a
// fault, or a file found shorter afterwards (the last page reads as zeros past the new
// end), into a false result, on which the caller throws away what the work produced.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

#include "platform/read_only_file.h"

namespace quorlix::platform {

class FileMapping {
 public:
  // Maps `size` bytes (at least 1) of `file` from byte `offset`, which need not fall on a
  // page boundary. Nothing when the file does not hold the whole range now or it cannot
  // be mapped. `file` must stay open for as long as the mapping exists.
  static std::optional<FileMapping> map(const ReadOnlyFile& file, std::uint64_t offset,
                                        std::size_t size);

  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&&) = delete;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping();

  // Calls `work(bytes)` with the mapped range; false when the file shrank under it. `work`
  // may be stopped at any instruction, so it must only read the bytes and fill memory that
  // the caller throws away on false: no allocation, no I/O, no lasting change to shared
  // state. One guarded read runs at a time.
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
