#pragma once
// The open filebase: counted once when opened, then read in file order by the scan, a
// block of records at a time, and by record number by the bulletin writers.
//
// The BBS keeps the file open and may rewrite, append or pack records while this program
// reads it, so every read takes whatever whole records are there at that moment: the count
// taken at open paces the progress display and tells a file packed under the scan from one
// that only grew. Every read says how it ended; an error is never taken for the end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "filebase/record.h"
#include "platform/read_only_file.h"
#include "platform/root_only.h"
#include "platform/system_error.h"
#include "rules/wait_budget.h"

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
    NotRootOnly,     // a root run's path that another user could change
  };
  Reason reason = Reason::System;
  platform::SystemError error;
  std::optional<platform::NotRootOnly> not_root_only;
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
  // The scan reads whole records in blocks of this many, 576 KiB: the fastest of the
  // block sizes measured on a large filebase, warm and cold (docs/benchmark.md).
  static constexpr std::size_t kBlockRecords = 1040;

  // Opens the filebase at `path`, leading spaces skipped, and counts its records. A path
  // on a drive that QUORLIX_DRIVE_<letter> maps to a host folder is looked up there
  // (filebase/drive_path.h). False, with `error` saying why, when it cannot be opened.
  // `wait` is the run's budget for waiting on another program's locks, if any.
  bool open(const std::string& path, FilebaseOpenError& error, WaitBudget* wait = nullptr);

  // Whole records counted at open: the 64-bit size over 567, or 0 when the size could
  // not be told; at most 0xFFFFFFFF.
  std::uint32_t record_count() const { return record_count_; }

  // The path as opened, for messages about the file.
  const std::string& opened_path() const { return opened_path_; }

  // Reads the next record in file order.
  RecordRead read_next(FilebaseRecord& record);

  // Reads the next whole records in file order into the filebase's block, as many as it
  // holds (`records` of them; none at the end of the file), which block() then gives.
  // The file is read to its end as it is at each read, so records appended meanwhile
  // come too.
  RecordRead read_next_block();
  std::span<const char> block() const { return {block_.data(), block_size_}; }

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
  std::uint64_t position_ = 0;                           // of read_next and read_next_block
  std::array<char, kBlockRecords * kRecordSize> block_;  // filled before it is read
  std::size_t block_size_ = 0;
};

}  // namespace quorlix
