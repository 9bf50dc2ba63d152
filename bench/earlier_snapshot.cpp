#include "earlier_snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "bench_filebase.h"
#include "config/bbs_settings.h"
#include "filebase/record.h"
#include "history/local_day.h"
#include "history/snapshot.h"
#include "platform/local_time.h"
#include "platform/replacement_file.h"
#include "platform/system_error.h"

namespace quorlix::bench {

namespace {

// Records read at a time: 4 MiB.
constexpr std::size_t kRecordsAtOnce = 7400;

// Fills `buffer` from `fd` up to its size or the end of the file; the bytes read.
std::size_t read_full(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) stop("read the filebase back");
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// The run's day is the one its clock gives under TZ, as the child's will be.
LocalDay todays_local_day() {
  return LocalDay::of(platform::to_local_time(platform::system_clock().now()));
}

std::string snapshot_path(const std::string& history_folder, LocalDay day) {
  return history_folder + "/" + day.iso_date() + ".snapshot";
}

}  // namespace

std::string todays_snapshot_path(const std::string& history_folder) {
  return snapshot_path(history_folder, todays_local_day());
}

std::string board_of(const std::string& config) {
  SettingsError error;
  const std::optional<BbsSettings> settings = read_bbs_settings(config, error);
  if (!settings) stop("read " + config, false);
  return settings->filebase_path;
}

void write_earlier_snapshot(const std::string& history_folder, const std::string& board,
                            const std::string& filebase) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(history_folder, error)) {
    std::filesystem::remove_all(entry.path(), error);
    if (error) stop("empty " + history_folder + ": " + error.message(), false);
  }
  if (error) stop("list " + history_folder + ": " + error.message(), false);

  const LocalDay earlier{todays_local_day().days_since_1970 - 1};
  const std::string path = snapshot_path(history_folder, earlier);

  platform::ReplacementError replacement_error;
  std::optional<platform::ReplacementFile> file =
      platform::ReplacementFile::create(path, replacement_error);
  if (!file) stop("create " + path + ": " + platform::describe(replacement_error.error), false);
  SnapshotWriter writer(*file, board, earlier);

  const int fd = ::open(filebase.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) stop("open " + filebase);
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) stop("seek " + filebase);
  const std::uint64_t records = static_cast<std::uint64_t>(size) / kRecordSize;
  const std::uint64_t kept = records > kNewFiles ? records - kNewFiles : 0;
  MappedBuffer buffer(kRecordsAtOnce * kRecordSize);
  for (std::uint64_t done = 0; done < kept;) {
    const std::size_t got = read_full(fd, buffer.data(), buffer.size()) / kRecordSize;
    if (got == 0) stop(filebase + " ended early", false);
    for (std::size_t i = 0; i < got && done < kept; ++i, ++done) {
      const std::span<const char> record(buffer.data() + i * kRecordSize, kRecordSize);
      const std::uint16_t count = record_download_count(record);
      writer.add(name_key_hash(record_name_key(record)),
                 static_cast<std::uint16_t>(count - count / 8));
    }
  }
  ::close(fd);
  if (!writer.finish() || !file->commit()) {
    stop("write " + path + ": " + platform::describe(file->error().error), false);
  }
}

}  // namespace quorlix::bench
