#pragma once
// One day's snapshot of the download history: every file of the filebase, in file order,
// by its name key's hash and its download count that day. The format is this program's
// own, little-endian, versioned and checked whole when read:
//
//   "QRLXHIST", version (u32), length of the board's filebase path (u32), the path, the
//   local day (i64, days since 1970-01-01), then per file one u64: the top 48 bits of its
//   name key's hash and, in the low 16, its count; and last the file count (u64) and the
//   XXH64 of everything before it (u64). The count comes last because the snapshot is
//   written as the scan goes.
//
// 48 bits tell a board's files apart (a million files share a hash with a chance of one
// in five hundred, and only files that moved are ever told apart by it), and eight bytes a
// file keep the history a fifth smaller than ten, which a run reads and writes whole.
//
// The board is the filebase path as the configuration names it, so that one board's
// history is never taken for another's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filebase/record.h"
#include "history/local_day.h"
#include "platform/replacement_file.h"
#include "platform/root_only.h"
#include "platform/system_error.h"
#include "rules/wait_budget.h"
#include "rules/xxh64.h"

namespace quorlix {

// Version 1 had entries of ten bytes and a checksum of its own making; a history of it is
// another format's.
inline constexpr std::uint32_t kSnapshotVersion = 2;
inline constexpr std::size_t kSnapshotEntrySize = 8;

// An entry, and its parts: the part of a name key's hash it keeps, and the count.
inline std::uint64_t snapshot_entry(std::uint64_t key_hash, std::uint16_t download_count) {
  return (key_hash & ~std::uint64_t{0xFFFF}) | download_count;
}
inline std::uint64_t entry_key(std::uint64_t entry) { return entry >> 16; }
inline std::uint16_t entry_count(std::uint64_t entry) {
  return static_cast<std::uint16_t>(entry & 0xFFFF);
}

// What the history knows a file by: the XXH64 of its name key, the same on every host.
inline std::uint64_t name_key_hash(const NameKey& key) { return xxh64(key); }

// A snapshot being written, streamed through a file that replaces the day's old one whole
// once it is finished.
class SnapshotWriter {
 public:
  SnapshotWriter(platform::ReplacementFile& file, std::string_view board, LocalDay day);

  // Inline, for it is made for every file: out of line, the call cost more than the
  // entry's ten stores.
  void add(std::uint64_t key_hash, std::uint16_t download_count) {
    if (used_ + kEntrySize > buffer_.size()) flush();
    const std::uint64_t value = snapshot_entry(key_hash, download_count);
    char* entry = buffer_.data() + used_;
    for (std::size_t i = 0; i < 8; ++i) entry[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    used_ += kEntrySize;
    ++added_;
  }

  // Writes the count and the checksum. False when a write failed (the file's error says
  // why); the file is then to be abandoned.
  bool finish();

 private:
  static constexpr std::size_t kEntrySize = kSnapshotEntrySize;
  void put(std::span<const char> bytes);
  void flush();

  platform::ReplacementFile& file_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  Xxh64 checksum_;
  std::uint64_t added_ = 0;
  bool failed_ = false;
};

// A snapshot read back.
struct Snapshot {
  LocalDay day;
  std::vector<std::uint64_t> entries;  // in the filebase's order of that day
};

struct SnapshotRead {
  enum class Outcome {
    Read,
    Unreadable,    // the system refused to open or read it: `error`
    Damaged,       // cut short, or not what was written: the checksum or the layout
    OtherVersion,  // written by a version of this program that wrote another format
    OtherBoard,    // the history of another filebase
  };
  Outcome outcome = Outcome::Read;
  platform::SystemError error;
  std::optional<platform::NotRootOnly> not_root_only;  // Unreadable for a root run
};

// Reads the snapshot at `path`, which must be of `board`; a read another program's lock
// stops is tried again within `wait`, if given.
SnapshotRead read_snapshot(const std::string& path, std::string_view board, Snapshot& snapshot,
                           WaitBudget* wait = nullptr);

}  // namespace quorlix
