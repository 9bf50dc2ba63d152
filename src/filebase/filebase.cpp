#include "filebase/filebase.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/drive_path.h"

namespace quorlix {

bool Filebase::open(const std::string& path, platform::Console& console) {
  close();
  const std::size_t start = std::min(path.find_first_not_of(' '), path.size());
  // A DOS drive path is looked up in the host folder set for that drive; any other path
  // comes back unchanged.
  const platform::DrivePath target = platform::translate_drive_path(path.substr(start));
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
  const std::uint64_t records = file_->size().value_or(0) / kRecordSize;
  record_count_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(records, std::numeric_limits<std::uint32_t>::max()));
  next_offset_ = 0;
  file_->advise_sequential();
  return true;
}

bool Filebase::read_next(FilebaseRecord& record) { return read_next_records(record.bytes) == 1; }

std::size_t Filebase::read_next_records(std::span<char> buffer) {
  if (!file_) return 0;
  const std::size_t wanted = buffer.size() - buffer.size() % kRecordSize;
  const std::size_t records = file_->read_at(next_offset_, buffer.first(wanted)) / kRecordSize;
  next_offset_ += static_cast<std::uint64_t>(records) * kRecordSize;
  return records;
}

std::optional<platform::FileMapping> Filebase::map_next_records(std::size_t records) const {
  if (!file_ || records == 0 || records > SIZE_MAX / kRecordSize) return std::nullopt;
  return file_->map(next_offset_, records * kRecordSize);
}

bool Filebase::read_at(std::uint32_t record_number, FilebaseRecord& record) const {
  if (!file_) return false;
  const std::uint64_t offset = static_cast<std::uint64_t>(record_number) * kRecordSize;
  return file_->read_at(offset, record.bytes) == kRecordSize;
}

void Filebase::close() {
  file_.reset();
  record_count_ = 0;
  next_offset_ = 0;
}

}  // namespace quorlix
