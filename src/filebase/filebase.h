#pragma once
// The open filebase: counted once when opened, then read in file order by the scan and
// by record number by the bulletin writers.
//
// The BBS keeps the file open and may rewrite or append records while this program reads
// it, so every read takes whatever whole records are there at that moment: the count
// taken at open only paces the progress display, and a record that has since vanished
// reads as a failure rather than as stale bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "filebase/record.h"
#include "filebase/sequential_reader.h"
#include "platform/console.h"
#include "platform/read_only_file.h"

namespace quorlix {

class Filebase {
 public:
  // Opens the filebase at `path`, leading spaces skipped, and counts its records. A path
  // on a drive that QUORLIX_DRIVE_<letter> maps to a host folder is looked up there
  // (filebase/drive_path.h). On failure prints "Error opening filebase <path>" (the
  // path as given, spaces included) through `console` as a text stream. `rule` says how
  // the reading in file order may bring in the records (filebase/sequential_reader.h);
  // tests fix it to see each way taken.
  bool open(const std::string& path, platform::Console& console,
            SequentialReader::Rule rule = SequentialReader::Rule::Cheaper);

  // Whole records counted at open: the 64-bit size over 567, or 0 when the size could
  // not be told; at most 0xFFFFFFFF.
  std::uint32_t record_count() const { return record_count_; }

  using Look = SequentialReader::Look;

  // Reads the next record in file order. False when no whole record is left.
  bool read_next(FilebaseRecord& record);

  // Looks at the next whole records in file order, at most `max_records` (at least 1):
  // calls `work(bytes)` with them, unless the result is End or Unreadable, under the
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

  // Reads record `record_number` without disturbing the order of read_next. False when
  // the file does not hold that record whole.
  bool read_at(std::uint32_t record_number, FilebaseRecord& record) const;

  // Reads the records from `first_record` on into `buffer`, as many whole ones as it
  // holds and the file holds now, without disturbing the order of read_next. Returns how
  // many it read.
  std::size_t read_records_at(std::uint32_t first_record, std::span<char> buffer) const;

  // How many whole records the file holds now; 0 when that cannot be told.
  std::uint64_t whole_records_now() const;

  // True once a read stopped at records that another program kept locked for longer
  // than they were tried again (platform/read_only_file.h): the filebase cannot be read
  // whole now, and the run must not go on as if the records were not there.
  bool locked() const { return file_ && file_->stopped_by_lock(); }

  // Prints "Filebase locked by another program: <path>" (the path as given to open),
  // starting with a CR so that it overwrites a progress line.
  void report_locked(platform::Console& console) const;

  void close();

 private:
  std::optional<platform::ReadOnlyFile> file_;
  std::string path_;  // as given to open
  std::uint32_t record_count_ = 0;
  SequentialReader reader_;  // the order of read_next
};

}  // namespace quorlix
