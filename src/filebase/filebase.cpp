/*
 * Opens the filebase and turns byte reads into counts of whole 567-byte records. Opening resolves
 * the path, checks each drive folder before listing it, opens the file and takes the record count
 * once. The sequential reads, single or by block, share one byte position, so mixing them
 * continues a single pass over the file; reads by record number compute their own offset and leave
 * that position alone. With no file open, a read reports the end with no records.
 */
#include "filebase/filebase.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "filebase/drive_path.h"
#include "platform/host_lookup.h"

namespace quorlix {

namespace {

FilebaseOpenError::Reason reason_of(platform::ReadOnlyFile::OpenError::Reason reason) {
  switch (reason) {
    case platform::ReadOnlyFile::OpenError::Reason::Folder:
      return FilebaseOpenError::Reason::Folder;
    case platform::ReadOnlyFile::OpenError::Reason::NotRegularFile:
      return FilebaseOpenError::Reason::NotRegularFile;
    case platform::ReadOnlyFile::OpenError::Reason::NotRootOnly:
      return FilebaseOpenError::Reason::NotRootOnly;
    case platform::ReadOnlyFile::OpenError::Reason::System:
      break;
  }
  return FilebaseOpenError::Reason::System;
}

// Called only for a path that cannot be opened, so the default stands for Missing alone.
FilebaseOpenError::Reason reason_of(DrivePath::Outcome outcome) {
  switch (outcome) {
    case DrivePath::Outcome::Ambiguous:
      return FilebaseOpenError::Reason::DriveAmbiguous;
    case DrivePath::Outcome::Malformed:
      return FilebaseOpenError::Reason::DriveMalformed;
    default:
      return FilebaseOpenError::Reason::DriveMissing;
  }
}

// The division drops a record cut short by the end of the file: 1,200 bytes give 2 records, and
// the last 66 bytes are not counted.
RecordRead as_records(const platform::ReadResult& read) {
  const std::size_t records = read.size / kRecordSize;
  switch (read.outcome) {
    case platform::ReadResult::Outcome::Complete:
      return {RecordRead::Outcome::Whole, records, {}};
    case platform::ReadResult::Outcome::End:
      return {RecordRead::Outcome::End, records, {}};
    case platform::ReadResult::Outcome::Locked:
      return {RecordRead::Outcome::Locked, 0, {}};
    case platform::ReadResult::Outcome::Failed:
      break;
  }
  return {RecordRead::Outcome::Failed, 0, read.error};
}

}  // namespace

bool Filebase::open(const std::string& path, FilebaseOpenError& error, WaitBudget* wait) {
  close();
  // A path of spaces alone gives npos, which substr would reject by throwing; capped to the size,
  // it yields an empty path.
  const std::size_t start = std::min(path.find_first_not_of(' '), path.size());
  // A DOS drive path is looked up in the host folder set for that drive; any other path
  // comes back unchanged. A root run lists only folders that only root can change.
  error = FilebaseOpenError{};
  const DrivePath target = translate_drive_path(
      path.substr(start), platform::environment_variable,
      [&error](const std::string& folder) -> std::optional<std::vector<std::string>> {
        // The first refusal is kept, and no folder is listed after it.
        if (!error.not_root_only) {
          error.not_root_only = platform::not_root_only(folder, platform::RootUse::Folder);
        }
        if (error.not_root_only) return std::nullopt;
        return platform::folder_entry_names(folder);
      });
  // Tested before the outcome, because a refused folder was reported to the translation as
  // unlistable and would otherwise pass for a missing file.
  if (error.not_root_only) {
    error.reason = FilebaseOpenError::Reason::NotRootOnly;
    error.opened_path = path.substr(start);
    return false;
  }
  error.opened_path = target.openable() ? target.host_path : path.substr(start);
  error.drive_variable = target.drive_variable;
  error.drive_folder = target.drive_folder;
  if (!target.openable()) {
    error.reason = reason_of(target.outcome);
    return false;
  }
  // Only a regular file can be counted and read by position; a device or a pipe would
  // also never end the scan.
  platform::ReadOnlyFile::OpenError open_error;
  file_ = platform::ReadOnlyFile::open(target.host_path, platform::ReadOnlyFile::Kind::RegularFile,
                                       open_error, wait);
  if (!file_) {
    error.reason = reason_of(open_error.reason);
    error.error = open_error.error;
    error.not_root_only = open_error.not_root_only;
    return false;
  }
  opened_path_ = target.host_path;
  // An unknown size counts as 0 but does not fail the open; reads never consult the count.
  const std::uint64_t records = file_->size().value_or(0) / kRecordSize;
  // Capped before narrowing, since 4,294,967,296 records would otherwise wrap to 0.
  record_count_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(records, std::numeric_limits<std::uint32_t>::max()));
  return true;
}

RecordRead Filebase::read_next(FilebaseRecord& record) {
  if (!file_) return {RecordRead::Outcome::End, 0, {}};
  const RecordRead read = as_records(file_->read_bytes_at(position_, record.bytes));
  // Moves past whole records only, so a lock, a failure or a half-written last record leaves the
  // position where the next call reads it again.
  position_ += read.records * kRecordSize;
  return read;
}

RecordRead Filebase::read_next_block() {
  block_size_ = 0;
  if (!file_) return {RecordRead::Outcome::End, 0, {}};
  RecordRead read = as_records(file_->read_bytes_at(position_, block_));
  // Records that came before a lock or a failure would do no good: the run stops there.
  if (read.outcome == RecordRead::Outcome::Locked || read.outcome == RecordRead::Outcome::Failed) {
    read.records = 0;
  }
  block_size_ = read.records * kRecordSize;
  position_ += block_size_;
  return read;
}

RecordRead Filebase::read_at(std::uint32_t record_number, FilebaseRecord& record) const {
  return read_records_at(record_number, record.bytes);
}

RecordRead Filebase::read_records_at(std::uint32_t first_record, std::span<char> buffer) const {
  if (!file_) return {RecordRead::Outcome::End, 0, {}};
  // Widened before multiplying: record 8,000,000 starts at byte 4,536,000,000, beyond 32 bits.
  const std::uint64_t offset = static_cast<std::uint64_t>(first_record) * kRecordSize;
  // Without this cut, a 1,200-byte buffer over the file's last two records would report End,
  // although both records it can hold were read.
  const std::size_t wanted = buffer.size() - buffer.size() % kRecordSize;
  return as_records(file_->read_bytes_at(offset, buffer.first(wanted)));
}

// Also run first by open(), so a failed open leaves no earlier file, count or position behind.
void Filebase::close() {
  file_.reset();
  opened_path_.clear();
  record_count_ = 0;
  position_ = 0;
  block_size_ = 0;
}

}  // namespace quorlix
