/*
 * Writes a day's snapshot through one buffer and reads it back in pieces, both sides summing the
 * bytes as they pass. The writer's constructor queues the header, flush() sums and writes what has
 * gathered, and finish() closes with the count and the checksum; a failed write is remembered and
 * told only there. read_snapshot() takes the same pieces in the same order, so a change of layout
 * has to be made on both sides. It works out the number of entries from the file's size and holds
 * the stored count against it.
 */
#include "history/snapshot.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/read_only_file.h"

namespace quorlix {

namespace {

constexpr std::string_view kMagic = "QRLXHIST";
constexpr std::size_t kEntrySize = kSnapshotEntrySize;
// The file count and the checksum, eight bytes each.
constexpr std::size_t kTrailerSize = 16;
// Also the most that one take() can give, and so the longest board path that can be read back.
constexpr std::size_t kBufferSize = std::size_t{64} << 10;

// Each byte goes through unsigned char, or one of 0x80 and up could be sign-extended over the
// higher bytes. Bytes 02 01 and six zeros give 258.
std::uint64_t load_u64(std::span<const char> bytes, std::size_t offset) {
  const char* at = bytes.subspan(offset, 8).data();
  const auto b = [at](int i) { return std::uint64_t{static_cast<unsigned char>(at[i])}; };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24 | b(4) << 32 | b(5) << 40 | b(6) << 48 |
         b(7) << 56;
}

// Writes the low `size` bytes, lowest first, whatever the host's byte order; higher bytes of the
// value are dropped.
void store_le(char* out, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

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
  // A day before 1970 goes out as its two's complement and comes back negative through the
  // reader's cast.
  store_le(day_bytes.data(), static_cast<std::uint64_t>(day.days_since_1970), 8);
  put(day_bytes);
}

// Splits bytes that do not fit: with 65530 bytes in the buffer, 16 more go in as 6, a flush, then
// 10.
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
  checksum_.update(pending);
  // After a failed write nothing more goes to the file, but the buffer is still emptied below, so
  // that put() and add() keep finding room.
  if (!failed_ && !file_.write(std::string_view(pending.data(), pending.size()))) failed_ = true;
  used_ = 0;
}

bool SnapshotWriter::finish() {
  std::array<char, 8> count{};
  store_le(count.data(), added_, 8);
  put(count);
  // The count has to be flushed before the digest is taken, since only flush() feeds the checksum.
  // The checksum itself then goes straight to the file.
  flush();
  std::array<char, 8> checksum{};
  store_le(checksum.data(), checksum_.digest(), 8);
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
    checksum_.update(bytes);
    return bytes;
  }
  std::uint64_t checksum() const { return checksum_.digest(); }
  const std::optional<platform::ReadResult>& failure() const { return failure_; }

 private:
  // Moves the bytes not yet taken to the front and reads into the room behind them, so a piece
  // that straddles two reads comes out whole. Spans given out earlier may be overwritten.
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
  Xxh64 checksum_;
  std::optional<platform::ReadResult> failure_;
};

// A failed or locked read is told as such; without one, the file ended before its layout did.
SnapshotRead damaged_or_unreadable(const SnapshotSource& source) {
  if (source.failure()) return {SnapshotRead::Outcome::Unreadable, source.failure()->error, {}};
  return {SnapshotRead::Outcome::Damaged, {}, {}};
}

}  // namespace

SnapshotRead read_snapshot(const std::string& path, std::string_view board, Snapshot& snapshot,
                           WaitBudget* wait) {
  // Cleared first and filled along the way, so on an outcome other than Read it may hold part of a
  // snapshot.
  snapshot = Snapshot{};
  platform::ReadOnlyFile::OpenError open_error;
  std::optional<platform::ReadOnlyFile> file = platform::ReadOnlyFile::open(
      path, platform::ReadOnlyFile::Kind::RegularFile, open_error, wait);
  if (!file) {
    using Reason = platform::ReadOnlyFile::OpenError::Reason;
    const bool unreadable =
        open_error.reason == Reason::System || open_error.reason == Reason::NotRootOnly;
    return {unreadable ? SnapshotRead::Outcome::Unreadable : SnapshotRead::Outcome::Damaged,
            open_error.error, open_error.not_root_only};
  }
  // A size that cannot be had counts as 0, which the length check below turns into Damaged.
  const std::uint64_t size = file->size().value_or(0);
  SnapshotSource source(*file);
  const std::optional<std::span<const char>> fixed = source.take(16);
  if (!fixed) return damaged_or_unreadable(source);
  if (std::string_view(fixed->data(), 8) != kMagic) return {SnapshotRead::Outcome::Damaged, {}, {}};
  if (read_u32_le(*fixed, 8) != kSnapshotVersion)
    return {SnapshotRead::Outcome::OtherVersion, {}, {}};
  const std::uint64_t board_size = read_u32_le(*fixed, 12);
  // Keeps the path within one take(), and the subtraction that gives entries_size from wrapping
  // below zero.
  if (board_size > kBufferSize || 16 + board_size + 8 + kTrailerSize > size) {
    return {SnapshotRead::Outcome::Damaged, {}, {}};
  }
  const std::optional<std::span<const char>> board_bytes = source.take(board_size);
  if (!board_bytes) return damaged_or_unreadable(source);
  // Compared now, while the path's bytes are still in the buffer.
  const bool same_board = std::string_view(board_bytes->data(), board_bytes->size()) == board;
  const std::optional<std::span<const char>> day = source.take(8);
  if (!day) return damaged_or_unreadable(source);
  snapshot.day = LocalDay{static_cast<std::int64_t>(load_u64(*day, 0))};

  // With a path of 10 bytes, a file of 74 leaves 74 - 34 - 16 = 24 bytes, which is 3 entries.
  const std::uint64_t entries_size = size - (16 + board_size + 8) - kTrailerSize;
  if (entries_size % kEntrySize != 0) return {SnapshotRead::Outcome::Damaged, {}, {}};
  const std::uint64_t count = entries_size / kEntrySize;
  // Filled as they are read, not zeroed first.
  snapshot.entries.reserve(count);
  // 8192 entries fill the buffer; 20000 are taken as 8192, 8192 and 3616.
  constexpr std::size_t kEntriesAtOnce = kBufferSize / kEntrySize;
  for (std::uint64_t done = 0; done < count;) {
    const auto batch =
        static_cast<std::size_t>(std::min<std::uint64_t>(kEntriesAtOnce, count - done));
    const std::optional<std::span<const char>> entries = source.take(batch * kEntrySize);
    if (!entries) return damaged_or_unreadable(source);
    for (std::size_t i = 0; i < batch; ++i) {
      snapshot.entries.push_back(load_u64(*entries, i * kEntrySize));
    }
    done += batch;
  }
  const std::optional<std::span<const char>> written_count = source.take(8);
  if (!written_count) return damaged_or_unreadable(source);
  // Taken before the stored checksum is read, since take() would add those bytes to the sum too.
  const std::uint64_t expected = source.checksum();
  const std::optional<std::span<const char>> written_checksum = source.take(8);
  if (!written_checksum) return damaged_or_unreadable(source);
  if (load_u64(*written_count, 0) != count || load_u64(*written_checksum, 0) != expected) {
    return {SnapshotRead::Outcome::Damaged, {}, {}};
  }
  // Checked last: a damaged file's board bytes say nothing.
  if (!same_board) return {SnapshotRead::Outcome::OtherBoard, {}, {}};
  return {SnapshotRead::Outcome::Read, {}, {}};
}

}  // namespace quorlix
