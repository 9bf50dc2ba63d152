/*
 * Opens the file of records, translating a DOS drive path first, and serves its records in two
 * ways. Reads in file order go through `reader_`, which keeps the position, while reads by number
 * work out their own offset and leave `reader_` alone. Both use the one handle that open() sets,
 * so before a successful open and after close() they report End. Outcomes of the path translation
 * and the platform reads are mapped onto this class's own.
 */
#include "filebase/filebase.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "filebase/drive_path.h"

namespace quorlix {

namespace {

FilebaseOpenError::Reason reason_of(platform::ReadOnlyFile::OpenError::Reason reason) {
  switch (reason) {
    case platform::ReadOnlyFile::OpenError::Reason::Folder:
      return FilebaseOpenError::Reason::Folder;
    case platform::ReadOnlyFile::OpenError::Reason::NotRegularFile:
      return FilebaseOpenError::Reason::NotRegularFile;
    case platform::ReadOnlyFile::OpenError::Reason::System:
      break;
  }
  return FilebaseOpenError::Reason::System;
}

// Called only for a path that cannot be opened, so the default stands for Missing; NotTranslated
// and Found do not get here.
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

// A tail shorter than a record is not counted: 1,200 bytes at 567 a record give 2, and the last 66
// are left out.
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

bool Filebase::open(const std::string& path, FilebaseOpenError& error,
                    SequentialReader::Rule rule) {
  // Closing first means a failed open leaves no file, path or count from an earlier one.
  close();
  // An empty or all-space path gives npos, on which substr would throw; capped at the size, it
  // yields an empty path.
  const std::size_t start = std::min(path.find_first_not_of(' '), path.size());
  // A DOS drive path is looked up in the host folder set for that drive; any other path
  // comes back unchanged.
  const DrivePath target = translate_drive_path(path.substr(start));
  error = FilebaseOpenError{};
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
                                       open_error);
  if (!file_) {
    error.reason = reason_of(open_error.reason);
    error.error = open_error.error;
    return false;
  }
  opened_path_ = target.host_path;
  // An unknown size counts as 0 records, yet reads still work because none of them checks the
  // count.
  const std::uint64_t records = file_->size().value_or(0) / kRecordSize;
  record_count_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(records, std::numeric_limits<std::uint32_t>::max()));
  reader_ = SequentialReader(rule);
  return true;
}

RecordRead Filebase::read_next(FilebaseRecord& record) {
  // The record is copied out inside the look, so a Discarded look leaves nothing behind
  // but bytes that the next look writes over.
  auto copy = [&record](std::span<const char> bytes) {
    std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
  };
  for (;;) {
    switch (look_at_next_records(1, copy)) {
      case Look::Looked:
        return {RecordRead::Outcome::Whole, 1, {}};
      case Look::End:
        return {RecordRead::Outcome::End, 0, {}};
      case Look::Locked:
        return {RecordRead::Outcome::Locked, 0, {}};
      case Look::Failed:
        return {RecordRead::Outcome::Failed, 0, look_failure()};
      case Look::Discarded:
        break;
    }
  }
}

RecordRead Filebase::read_at(std::uint32_t record_number, FilebaseRecord& record) const {
  return read_records_at(record_number, record.bytes);
}

RecordRead Filebase::read_records_at(std::uint32_t first_record, std::span<char> buffer) const {
  if (!file_) return {RecordRead::Outcome::End, 0, {}};
  // Widened before multiplying: record 8,000,000 starts at byte 4,536,000,000, which 32 bits
  // cannot hold.
  const std::uint64_t offset = static_cast<std::uint64_t>(first_record) * kRecordSize;
  // Only whole records are asked for: a 1,200-byte buffer requests 1,134 bytes, so a Complete read
  // never ends inside a record.
  const std::size_t wanted = buffer.size() - buffer.size() % kRecordSize;
  return as_records(file_->read_bytes_at(offset, buffer.first(wanted)));
}

void Filebase::close() {
  file_.reset();
  opened_path_.clear();
  record_count_ = 0;
  reader_ = SequentialReader();
}

}  // namespace quorlix
