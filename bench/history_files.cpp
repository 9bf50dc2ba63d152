#include "history_files.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "bench_filebase.h"
#include "earlier_snapshot.h"
#include "history/snapshot.h"
#include "platform/replacement_file.h"

namespace quorlix::bench {

namespace {

// Writes a snapshot of `records` files at `path`, taking the files' hashes and counts from
// `earlier` as far as it goes: the same entries a run makes of a board that only gained
// uploads.
void write_snapshot(const std::string& path, const std::string& board, std::uint32_t records,
                    const Snapshot& earlier) {
  platform::ReplacementError error;
  std::optional<platform::ReplacementFile> file = platform::ReplacementFile::create(path, error);
  if (!file) stop("create a snapshot at " + path, false);
  SnapshotWriter writer(*file, board, todays_local_day());
  const std::size_t kept = earlier.entries.size();
  for (std::uint32_t i = 0; i < records; ++i) {
    if (i < kept) {
      writer.add(earlier.entries[i], entry_count(earlier.entries[i]));
    } else {
      writer.add(0x9E3779B97F4A7C15ULL * (i + 1), static_cast<std::uint16_t>(i));
    }
  }
  if (!writer.finish() || !file->sync() || !file->commit()) {
    stop("write the snapshot at " + path, false);
  }
}

}  // namespace

double history_files_seconds(const std::string& folder, const std::string& board,
                             std::uint32_t records) {
  const std::string earlier_path = folder + "/earlier.snapshot";
  const std::string today_path = folder + "/today.snapshot";
  if (::access(earlier_path.c_str(), F_OK) != 0) {
    write_snapshot(earlier_path, board, records, Snapshot{});
  }
  if (::unlink(today_path.c_str()) != 0 && errno != ENOENT) stop("remove " + today_path);

  const auto start = std::chrono::steady_clock::now();
  {
    Snapshot earlier;
    if (read_snapshot(earlier_path, board, earlier).outcome != SnapshotRead::Outcome::Read) {
      stop("read back the snapshot at " + earlier_path, false);
    }
    write_snapshot(today_path, board, records, earlier);
  }  // the earlier snapshot's arrays freed, as a run's are at its end
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  // Today's is the next time's earlier one, as the page cache holds a snapshot written
  // the night before.
  if (::rename(today_path.c_str(), earlier_path.c_str()) != 0) stop("rename " + today_path);
  return took.count();
}

}  // namespace quorlix::bench
