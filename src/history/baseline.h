#pragma once
// The snapshot a window is counted from, and which of its files each of today's files is.
//
// Files are taken in today's file order, and most stand where they stood: each is first
// looked for where the last one found left off, and only when it is not there looked up
// by its key, among the entries no earlier file took, the nearest first. So a pack that
// removed files, an upload put between others, a sort, and two files of one name in two
// areas each find their own entry, and a file found nowhere is new.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "history/snapshot.h"

namespace quorlix {

class Baseline {
 public:
  explicit Baseline(Snapshot snapshot);

  LocalDay day() const { return snapshot_.day; }

  // The download count the file with `key_hash` had in the snapshot; nothing when it was
  // not there, or every entry of its key was taken already.
  std::optional<std::uint16_t> take(std::uint64_t key_hash) {
    // Inline, for it is made for every file and mostly found at once: out of line, the
    // optional comes back through memory, stored in two parts and read back as one, which
    // stalls the load every time (docs/benchmark.md).
    if (next_ < snapshot_.entries.size() && !taken_[next_] &&
        entry_key(snapshot_.entries[next_]) == key_of(key_hash)) {
      return take_at(next_);
    }
    return take_elsewhere(key_hash);
  }

 private:
  std::uint16_t take_at(std::size_t entry) {
    taken_[entry] = true;
    ++taken_count_;
    next_ = entry + 1;
    return entry_count(snapshot_.entries[entry]);
  }
  // What an entry keeps of a name key's hash.
  static std::uint64_t key_of(std::uint64_t key_hash) {
    return entry_key(snapshot_entry(key_hash, 0));
  }
  std::optional<std::uint16_t> take_elsewhere(std::uint64_t key_hash);
  void build_index();
  // Of the entries keeping `key` (key_of() a hash), the untaken one nearest the place looked
  // at first.
  std::optional<std::size_t> nearest_untaken(std::uint64_t key) const;
  std::size_t home_slot(std::uint64_t key) const;

  Snapshot snapshot_;
  std::vector<bool> taken_;
  std::size_t taken_count_ = 0;
  std::size_t next_ = 0;  // where the next file is looked for first
  // Open addressing over the entries, each slot an entry's position plus one (0: empty),
  // made on the first file not found where it was looked for, of the entries not taken
  // by then.
  std::vector<std::uint32_t> slots_;
};

}  // namespace quorlix
