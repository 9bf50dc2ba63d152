#pragma once
// The open filebase: counted once when opened, then read in file order by the scan and
// by record number by the bulletin writers.
//
// The BBS keeps the file open and may rewrite or append records while this program reads
// it, so every read takes whatever whole records are there at that moment: the count
// taken at open only paces the progress display, and a record that has since vanished
// reads as a failure rather than as stale bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "filebase/record.h"
#include "platform/console.h"
#include "platform/read_only_file.h"

namespace quorlix {

class Filebase {
 public:
  // Opens the filebase at `path`, leading spaces skipped, and counts its records. A path
  // on a drive that QUORLIX_DRIVE_<letter> maps to a host folder is looked up there
  // (platform/drive_path.h). On failure prints "Error opening filebase <path>" (the
  // path as given, spaces included) through `console` as a text stream.
  bool open(const std::string& path, platform::Console& console);

  // Whole records counted at open: the 64-bit size over 567, or 0 when the size could
  // not be told; at most 0xFFFFFFFF.
  std::uint32_t record_count() const { return record_count_; }

  // Reads the next record in file order. False when no whole record is left.
  bool read_next(FilebaseRecord& record);

  // Reads as many whole records as `buffer` holds, from the next record on, and returns
  // how many it read. The bytes of a record the file does not yet hold whole are left
  // for the next call.
  std::size_t read_next_records(std::span<char> buffer);

  // The byte offset of the next record in file order.
  std::uint64_t next_offset() const { return next_offset_; }

  // Maps the next `records` records for guarded reading (platform/file_mapping.h), or
  // nothing when the file does not hold them all now or cannot be mapped. The order of
  // read_next moves on only with skip_records.
  std::optional<platform::FileMapping> map_next_records(std::size_t records) const;

  // Moves the order of read_next past `records` records looked at through a mapping.
  void skip_records(std::size_t records) {
    next_offset_ += static_cast<std::uint64_t>(records) * kRecordSize;
  }

  // Reads record `record_number` without disturbing the order of read_next. False when
  // the file does not hold that record whole.
  bool read_at(std::uint32_t record_number, FilebaseRecord& record) const;

  void close();

 private:
  std::optional<platform::ReadOnlyFile> file_;
  std::uint32_t record_count_ = 0;
  std::uint64_t next_offset_ = 0;
};

}  // namespace quorlix
