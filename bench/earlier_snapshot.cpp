/*
 * Derives the previous day's filebase from today's in one streaming pass: blocks of whole records
 * are read, their download counts lowered in place, and the blocks written out until only the
 * newest records are left behind. Failed reads and writes go to stop(), so the copy loop has no
 * error results to pass on. The other functions clear a folder and name a snapshot by local date.
 */
#include "earlier_snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <span>
#include <system_error>

#include "bench_filebase.h"
#include "filebase/record.h"
#include "history/local_day.h"
#include "platform/local_time.h"

namespace quorlix::bench {

namespace {

// Records read and written at a time: 4 MiB.
constexpr std::size_t kRecordsAtOnce = 7400;

// Fills `buffer` from `fd` up to its size or the end of the file; the bytes read.
std::size_t read_full(int fd, char* buffer, std::size_t size) {
  // One read may return less than asked for; ending there could split a record between two blocks.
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

void write_full(int fd, const char* bytes, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) stop("write " + path);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void write_earlier_filebase(const std::string& today, const std::string& earlier) {
  const int in = ::open(today.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) stop("open " + today);
  const off_t size = ::lseek(in, 0, SEEK_END);
  if (size < 0 || ::lseek(in, 0, SEEK_SET) != 0) stop("seek " + today);
  const int out = ::open(earlier.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) stop("create " + earlier);
  const std::uint64_t records = static_cast<std::uint64_t>(size) / kRecordSize;
  // 1,000,000 records keep 999,900; 100 or fewer keep none, and the new file stays empty.
  const std::uint64_t kept = records > kNewFiles ? records - kNewFiles : 0;
  MappedBuffer buffer(kRecordsAtOnce * kRecordSize);
  for (std::uint64_t done = 0; done < kept;) {
    std::size_t got = read_full(in, buffer.data(), buffer.size()) / kRecordSize;
    if (got == 0) stop(today + " ended early", false);
    // Cuts the last block at the kept total: of 1,000,000 records, 135 full blocks copy 999,000,
    // the next read yields 1,000 and 900 of them are written.
    if (got > kept - done) got = static_cast<std::size_t>(kept - done);
    for (std::size_t i = 0; i < got; ++i) {
      char* record = buffer.data() + i * kRecordSize;
      const std::uint16_t count = record_download_count(std::span<const char>(record, kRecordSize));
      // 100 becomes 88, and counts below 8 stay as they are. Rounding can make neighbours equal (7
      // and 8 both give 7) but never swaps their order.
      const auto earlier_count = static_cast<std::uint16_t>(count - count / 8);
      // Stored low byte first: 300 is written as 0x2C, 0x01.
      record[kDownloadCountOffset] = static_cast<char>(earlier_count & 0xFF);
      record[kDownloadCountOffset + 1] = static_cast<char>(earlier_count >> 8);
    }
    write_full(out, buffer.data(), got * kRecordSize, earlier);
    done += got;
  }
  ::close(in);
  if (::close(out) != 0) stop("close " + earlier);
}

void empty_folder(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::filesystem::remove_all(entry.path(), error);
    if (error) stop("empty " + folder + ": " + error.message(), false);
  }
  // A folder that cannot be opened yields no entries, so the loop is skipped and the error is
  // reported here.
  if (error) stop("list " + folder + ": " + error.message(), false);
}

LocalDay todays_local_day() {
  platform::SystemClock clock;
  return LocalDay::of(platform::LocalTime::from_environment().of(clock.now()));
}

std::string todays_snapshot_path(const std::string& history_folder) {
  // The child's day: its clock under kTimeZone, which this process runs under too.
  return history_folder + "/" + todays_local_day().iso_date() + ".snapshot";
}

}  // namespace quorlix::bench
