#pragma once
// The open filebase: counted once when opened, then read in file order by the scan and
// by record number by the bulletin writers.
//
// The BBS keeps the file open and may rewrite, append or pack records while this program
// reads it, so every read takes whatever whole records are there at that moment: the count
// taken at open paces the progress display and tells a file packed under the scan from one
// that only grew. Every read says how it ended; an error is never taken for the end.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "filebase/record.h"
#include "filebase/sequential_reader.h"
#include "platform/read_only_file.h"
#include "platform/system_error.h"

namespace quorlix {

// Why the filebase could not be opened.
struct FilebaseOpenError {
  enum class Reason {
    System,          // the OS refused it: `error` says why
    Folder,          // the path names a folder
    NotRegularFile,  // a device, a pipe or a socket
    DriveMissing,    // a DOS drive path whose file the drive's folder does not hold
    DriveAmbiguous,  // a DOS drive path that names two host files differing only in case
    DriveMalformed,  // a DOS drive path with an empty name between separators
  };
  Reason reason = Reason::System;
  platform::SystemError error;
  // The path as opened: leading spaces skipped, a DOS drive path as its drive's folder maps
  // it (empty when the mapping found no file).
  std::string opened_path;
  // For a DOS drive path: the variable that maps its drive and the folder it names.
  std::string drive_variable;
  std::string drive_folder;
};

// How a read of whole records ended.
struct RecordRead {
  enum class Outcome {
    Whole,   // every record asked for was read whole
    End,     // the file ended first: `records` whole records came before it
    Failed,  // the system refused the read: `error` says why
    Locked,  // another program kept the records locked past the run's wait
  };
  Outcome outcome = Outcome::Whole;
  std::size_t records = 0;
  platform::SystemError error;
};

class Filebase {
 public:
  // Opens the filebase at `path`, leading spaces skipped, and counts its records. A path
  // on a drive that QUORLIX_DRIVE_<letter> maps to a host folder is looked up there
  // (filebase/drive_path.h). False, with `error` saying why, when it cannot be opened.
  // `rule` says how the reading in file order may bring in the records
  // (filebase/sequential_reader.h); tests fix it to see each way taken.
  bool open(const std::string& path, FilebaseOpenError& error,
            SequentialReader::Rule rule = SequentialReader::Rule::Cheaper);

  // Whole records counted at open: the 64-bit size over 567, or 0 when the size could
  // not be told; at most 0xFFFFFFFF.
  std::uint32_t record_count() const { return record_count_; }

  // The path as opened, for messages about the file.
  const std::string& opened_path() const { return opened_path_; }

  using Look = SequentialReader::Look;

  // Reads the next record in file order.
  RecordRead read_next(FilebaseRecord& record);

  // Looks at the next whole records in file order, at most `max_records` (at least 1):
  // calls `work(bytes)` with them, unless the result is End, Locked or Failed, under the
  // promise of filebase/sequential_reader.h. On a Discarded look the caller throws away
  // what `work` produced and looks again. kLookRecords records let every look go the
  // cheapest way.
  template <typename Work>
  Look look_at_next_records(std::size_t max_records, Work& work) {
    if (!file_) return Look::End;
    const std::size_t records = std::min(max_records, SIZE_MAX / kRecordSize);
    return reader_.look_at_next(*file_, kRecordSize, records * kRecordSize, work);
  }
  static constexpr std::size_t kLookRecords =
      (SequentialReader::kWindowSize + kRecordSize - 1) / kRecordSize;

  // Why the last Failed look failed.
  platform::SystemError look_failure() const { return reader_.failure(); }

  // Reads record `record_number` without disturbing the order of read_next.
  RecordRead read_at(std::uint32_t record_number, FilebaseRecord& record) const;

  // Reads the records from `first_record` on into `buffer`, as many whole ones as it
  // holds, without disturbing the order of read_next.
  RecordRead read_records_at(std::uint32_t first_record, std::span<char> buffer) const;

  void close();

 private:
  std::optional<platform::ReadOnlyFile> file_;
  std::string opened_path_;
  std::uint32_t record_count_ = 0;
  SequentialReader reader_;  // the order of read_next
};

}  // namespace quorlix
