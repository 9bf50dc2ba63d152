#include "history/baseline.h"

#include <utility>

namespace quorlix {

Baseline::Baseline(Snapshot snapshot)
    : snapshot_(std::move(snapshot)), taken_(snapshot_.entries.size(), false) {}

std::optional<std::uint16_t> Baseline::take_elsewhere(std::uint64_t key_hash) {
  if (slots_.empty() && !snapshot_.entries.empty()) build_index();
  const std::optional<std::size_t> found = nearest_untaken(key_of(key_hash));
  if (!found) return std::nullopt;
  return take_at(*found);
}

std::size_t Baseline::home_slot(std::uint64_t key) const {
  // The top 32 of the key's 48 bits scaled to the table, without a division.
  return static_cast<std::size_t>(((key >> 16) * slots_.size()) >> 32);
}

void Baseline::build_index() {
  // Only the entries no file took yet: a taken one is never looked up again, and on a
  // board that only gained uploads the first miss comes at the end, with none left.
  // Entries of a key go in in file order, so each key's probe order, on which the
  // nearest's ties fall, stays the same whatever else the table holds.
  const std::size_t size = snapshot_.entries.size();
  const std::size_t untaken = size - taken_count_;
  // A third more slots than entries keeps the probes short at 4 bytes a slot.
  slots_.assign(untaken + untaken / 3 + 1, 0);
  for (std::size_t i = 0; i < size && untaken > 0; ++i) {
    if (taken_[i]) continue;
    std::size_t slot = home_slot(entry_key(snapshot_.entries[i]));
    while (slots_[slot] != 0) slot = slot + 1 == slots_.size() ? 0 : slot + 1;
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

std::optional<std::size_t> Baseline::nearest_untaken(std::uint64_t key) const {
  if (slots_.empty()) return std::nullopt;
  std::optional<std::size_t> best;
  const auto distance = [this](std::size_t entry) {
    return entry >= next_ ? entry - next_ : next_ - entry;
  };
  for (std::size_t slot = home_slot(key); slots_[slot] != 0;
       slot = slot + 1 == slots_.size() ? 0 : slot + 1) {
    const std::size_t entry = slots_[slot] - 1;
    if (entry_key(snapshot_.entries[entry]) != key || taken_[entry]) continue;
    if (!best || distance(entry) < distance(*best)) best = entry;
  }
  return best;
}

}  // namespace quorlix
