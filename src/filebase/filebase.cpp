#include "filebase/filebase.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "filebase/drive_path.h"

namespace quorlix {

bool Filebase::open(const std::string& path, platform::Console& console,
                    SequentialReader::Rule rule) {
  close();
  const std::size_t start = std::min(path.find_first_not_of(' '), path.size());
  // A DOS drive path is looked up in the host folder set for that drive; any other path
  // comes back unchanged.
  const DrivePath target = translate_drive_path(path.substr(start));
  // Only a regular file can be counted and read by position; a device or a pipe would
  // also never end the scan.
  if (target.openable()) {
    file_ =
        platform::ReadOnlyFile::open(target.host_path, platform::ReadOnlyFile::Kind::RegularFile);
  }
  if (!file_) {
    console.write_text("Error opening filebase " + path + "\n");
    return false;
  }
  path_ = path;
  const std::uint64_t records = file_->size().value_or(0) / kRecordSize;
  record_count_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(records, std::numeric_limits<std::uint32_t>::max()));
  reader_ = SequentialReader(rule);
  file_->advise_sequential();
  return true;
}

bool Filebase::read_next(FilebaseRecord& record) {
  // The record is copied out inside the look, so a Discarded look leaves nothing behind
  // but bytes that the next look writes over.
  auto copy = [&record](std::span<const char> bytes) {
    std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
  };
  for (;;) {
    const Look look = look_at_next_records(1, copy);
    if (look != Look::Discarded) return look == Look::Looked;
  }
}

bool Filebase::read_at(std::uint32_t record_number, FilebaseRecord& record) const {
  if (!file_) return false;
  const std::uint64_t offset = static_cast<std::uint64_t>(record_number) * kRecordSize;
  return file_->read_at(offset, record.bytes) == kRecordSize;
}

std::size_t Filebase::read_records_at(std::uint32_t first_record, std::span<char> buffer) const {
  if (!file_) return 0;
  const std::uint64_t offset = static_cast<std::uint64_t>(first_record) * kRecordSize;
  const std::size_t wanted = buffer.size() - buffer.size() % kRecordSize;
  return file_->read_at(offset, buffer.first(wanted)) / kRecordSize;
}

void Filebase::report_locked(platform::Console& console) const {
  console.write("\rFilebase locked by another program: " + path_ + "\n\r");
}

std::uint64_t Filebase::whole_records_now() const {
  return file_ ? file_->size().value_or(0) / kRecordSize : 0;
}

void Filebase::close() {
  file_.reset();
  path_.clear();
  record_count_ = 0;
  reader_ = SequentialReader();
}

}  // namespace quorlix
