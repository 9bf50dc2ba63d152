#include "history/snapshot.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "platform/read_only_file.h"

namespace quorlix {

namespace {

constexpr std::string_view kMagic = "QRLXHIST";
constexpr std::size_t kEntrySize = kSnapshotEntrySize;
constexpr std::size_t kTrailerSize = 16;
constexpr std::size_t kBufferSize = std::size_t{64} << 10;

std::uint64_t mixed(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDULL;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ULL;
  return value ^ (value >> 33);
}

// One word into one lane. The word's product is off the lane's chain, which waits only on
// an add, a rotation and one product: mixed() on every word made it more than twice as long.
// Each step is one-to-one in the lane and in the word, so a word changed always shows.
std::uint64_t lane_round(std::uint64_t lane, std::uint64_t word) {
  return std::rotl(lane + word * 0xC2B2AE3D27D4EB4FULL, 31) * 0x9E3779B185EBCA87ULL;
}

std::uint64_t load_u64(std::span<const char> bytes, std::size_t offset) {
  // Spelled out from one pointer, which GCC makes one load; composed of two 32-bit reads,
  // or in a loop, it stays eight, and out of line, on every word the checksum mixes.
  const char* at = bytes.subspan(offset, 8).data();
  const auto b = [at](int i) { return std::uint64_t{static_cast<unsigned char>(at[i])}; };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24 | b(4) << 32 | b(5) << 40 | b(6) << 48 |
         b(7) << 56;
}

void store_le(char* out, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::uint64_t name_key_hash(const NameKey& key) {
  return mixed(load_u64(key, 0) ^ mixed(load_u64(key, 8) + 0x9E3779B97F4A7C15ULL));
}

void StreamChecksum::mix_word(std::uint64_t word) {
  std::uint64_t& lane = lanes_[words_ % kLanes];
  lane = lane_round(lane, word);
  ++words_;
}

void StreamChecksum::feed(std::span<const char> bytes) {
  length_ += bytes.size();
  std::size_t i = 0;
  const auto feed_byte = [this](char byte) {
    pending_ |= std::uint64_t{static_cast<unsigned char>(byte)} << (8 * pending_size_);
    if (++pending_size_ == 8) {
      mix_word(pending_);
      pending_ = 0;
      pending_size_ = 0;
    }
  };
  for (; pending_size_ != 0 && i < bytes.size(); ++i) feed_byte(bytes[i]);
  for (; words_ % kLanes != 0 && i + 8 <= bytes.size(); i += 8) mix_word(load_u64(bytes, i));
  // Four words at once from the first lane on: the same words in the same lanes as one at a
  // time, at one load each. The lanes are kept in locals: the bytes may alias a member,
  // which would cost a store to memory every word.
  if (words_ % kLanes == 0) {
    std::uint64_t a = lanes_[0];
    std::uint64_t b = lanes_[1];
    std::uint64_t c = lanes_[2];
    std::uint64_t d = lanes_[3];
    const std::size_t start = i;
    for (; i + 8 * kLanes <= bytes.size(); i += 8 * kLanes) {
      a = lane_round(a, load_u64(bytes, i));
      b = lane_round(b, load_u64(bytes, i + 8));
      c = lane_round(c, load_u64(bytes, i + 16));
      d = lane_round(d, load_u64(bytes, i + 24));
    }
    lanes_ = {a, b, c, d};
    words_ += (i - start) / 8;
  }
  for (; i + 8 <= bytes.size(); i += 8) mix_word(load_u64(bytes, i));
  for (; i < bytes.size(); ++i) feed_byte(bytes[i]);
}

std::uint64_t StreamChecksum::value() const {
  std::uint64_t value = mixed(length_) ^ pending_;
  for (const std::uint64_t lane : lanes_) value = mixed(value ^ lane);
  return value;
}

SnapshotWriter::SnapshotWriter(platform::ReplacementFile& file, std::string_view board,
                               LocalDay day)
    : file_(file), buffer_(kBufferSize) {
  std::array<char, 16> fixed{};
  std::copy(kMagic.begin(), kMagic.end(), fixed.begin());
  store_le(fixed.data() + 8, kSnapshotVersion, 4);
  store_le(fixed.data() + 12, board.size(), 4);
  put(fixed);
  put(board);
  std::array<char, 8> day_bytes{};
  store_le(day_bytes.data(), static_cast<std::uint64_t>(day.days_since_1970), 8);
  put(day_bytes);
}

void SnapshotWriter::put(std::span<const char> bytes) {
  while (!bytes.empty()) {
    if (used_ == buffer_.size()) flush();
    const std::size_t n = std::min(bytes.size(), buffer_.size() - used_);
    std::copy_n(bytes.data(), n, buffer_.data() + used_);
    used_ += n;
    bytes = bytes.subspan(n);
  }
}

void SnapshotWriter::flush() {
  const std::span<const char> pending(buffer_.data(), used_);
  checksum_.feed(pending);
  if (!failed_ && !file_.write(std::string_view(pending.data(), pending.size()))) failed_ = true;
  used_ = 0;
}

bool SnapshotWriter::finish() {
  std::array<char, 8> count{};
  store_le(count.data(), added_, 8);
  put(count);
  flush();
  std::array<char, 8> checksum{};
  store_le(checksum.data(), checksum_.value(), 8);
  if (!failed_ && !file_.write(std::string_view(checksum.data(), checksum.size()))) failed_ = true;
  return !failed_;
}

namespace {

// The snapshot's bytes in order, a piece at a time, checksummed as they pass: the file is
// read in pieces so that the history costs no more memory than its arrays.
class SnapshotSource {
 public:
  explicit SnapshotSource(platform::ReadOnlyFile& file) : file_(file), buffer_(kBufferSize) {}

  // The next `size` bytes (at most kBufferSize), or nothing when the file ends first or a
  // read fails (failure() says which).
  std::optional<std::span<const char>> take(std::size_t size) {
    if (available_ - used_ < size) refill();
    if (available_ - used_ < size) return std::nullopt;
    const std::span<const char> bytes(buffer_.data() + used_, size);
    used_ += size;
    checksum_.feed(bytes);
    return bytes;
  }
  std::uint64_t checksum() const { return checksum_.value(); }
  const std::optional<platform::ReadResult>& failure() const { return failure_; }

 private:
  void refill() {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(used_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(available_), buffer_.begin());
    available_ -= used_;
    used_ = 0;
    const platform::ReadResult read =
        file_.read(std::span<char>(buffer_.data() + available_, buffer_.size() - available_));
    if (read.outcome == platform::ReadResult::Outcome::Failed ||
        read.outcome == platform::ReadResult::Outcome::Locked) {
      failure_ = read;
    }
    available_ += read.size;
  }

  platform::ReadOnlyFile& file_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::size_t available_ = 0;
  StreamChecksum checksum_;
  std::optional<platform::ReadResult> failure_;
};

SnapshotRead damaged_or_unreadable(const SnapshotSource& source) {
  if (source.failure()) return {SnapshotRead::Outcome::Unreadable, source.failure()->error};
  return {SnapshotRead::Outcome::Damaged, {}};
}

}  // namespace

SnapshotRead read_snapshot(const std::string& path, std::string_view board, Snapshot& snapshot) {
  snapshot = Snapshot{};
  platform::ReadOnlyFile::OpenError open_error;
  std::optional<platform::ReadOnlyFile> file =
      platform::ReadOnlyFile::open(path, platform::ReadOnlyFile::Kind::RegularFile, open_error);
  if (!file) {
    const bool system = open_error.reason == platform::ReadOnlyFile::OpenError::Reason::System;
    return {system ? SnapshotRead::Outcome::Unreadable : SnapshotRead::Outcome::Damaged,
            open_error.error};
  }
  const std::uint64_t size = file->size().value_or(0);
  SnapshotSource source(*file);
  const std::optional<std::span<const char>> fixed = source.take(16);
  if (!fixed) return damaged_or_unreadable(source);
  if (std::string_view(fixed->data(), 8) != kMagic) return {SnapshotRead::Outcome::Damaged, {}};
  if (read_u32_le(*fixed, 8) != kSnapshotVersion) return {SnapshotRead::Outcome::OtherVersion, {}};
  const std::uint64_t board_size = read_u32_le(*fixed, 12);
  if (board_size > kBufferSize || 16 + board_size + 8 + kTrailerSize > size) {
    return {SnapshotRead::Outcome::Damaged, {}};
  }
  const std::optional<std::span<const char>> board_bytes = source.take(board_size);
  if (!board_bytes) return damaged_or_unreadable(source);
  const bool same_board = std::string_view(board_bytes->data(), board_bytes->size()) == board;
  const std::optional<std::span<const char>> day = source.take(8);
  if (!day) return damaged_or_unreadable(source);
  snapshot.day = LocalDay{static_cast<std::int64_t>(load_u64(*day, 0))};

  const std::uint64_t entries_size = size - (16 + board_size + 8) - kTrailerSize;
  if (entries_size % kEntrySize != 0) return {SnapshotRead::Outcome::Damaged, {}};
  const std::uint64_t count = entries_size / kEntrySize;
  // Filled as they are read, not zeroed first.
  snapshot.key_hashes.reserve(count);
  snapshot.download_counts.reserve(count);
  constexpr std::size_t kEntriesAtOnce = kBufferSize / kEntrySize;
  for (std::uint64_t done = 0; done < count;) {
    const auto batch =
        static_cast<std::size_t>(std::min<std::uint64_t>(kEntriesAtOnce, count - done));
    const std::optional<std::span<const char>> entries = source.take(batch * kEntrySize);
    if (!entries) return damaged_or_unreadable(source);
    for (std::size_t i = 0; i < batch; ++i) {
      snapshot.key_hashes.push_back(load_u64(*entries, i * kEntrySize));
      snapshot.download_counts.push_back(read_u16_le(*entries, i * kEntrySize + 8));
    }
    done += batch;
  }
  const std::optional<std::span<const char>> written_count = source.take(8);
  if (!written_count) return damaged_or_unreadable(source);
  const std::uint64_t expected = source.checksum();
  const std::optional<std::span<const char>> written_checksum = source.take(8);
  if (!written_checksum) return damaged_or_unreadable(source);
  if (load_u64(*written_count, 0) != count || load_u64(*written_checksum, 0) != expected) {
    return {SnapshotRead::Outcome::Damaged, {}};
  }
  // Checked last: a damaged file's board bytes say nothing.
  if (!same_board) return {SnapshotRead::Outcome::OtherBoard, {}};
  return {SnapshotRead::Outcome::Read, {}};
}

}  // namespace quorlix
