#pragma once
// The one pass over the filebase that ranks its files by download count.
//
// The scan reads the filebase a block of records at a time and takes out only each
// record's count and, where the count could win a place, its name key and ID code: a
// record that cannot costs one comparison, and only a candidate's ID code is checked
// against the exclusions. It reads to the end of the file as it is while the scan runs,
// so records the BBS appends meanwhile are ranked too. Memory is fixed whatever the
// filebase's size.

#include <cstddef>
#include <cstdint>
#include <span>

#include "filebase/exclusion_list.h"
#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "platform/system_error.h"

namespace quorlix {

// Told where the scan has got to, every hundredth of the records counted at open (every
// record when fewer than 100; never when none were counted).
class ScanProgress {
 public:
  virtual ~ScanProgress() = default;
  // Before record `record_number` is looked at.
  virtual void before_record(std::uint64_t record_number) = 0;
};

// Told of every record the scan goes past, in file order, a block of whole records at a
// time, when a run keeps the download history.
class ScanObserver {
 public:
  virtual ~ScanObserver() = default;
  virtual void records(std::uint64_t first_record_number, std::span<const char> records) = 0;
};

struct ScanResult {
  enum class Outcome {
    Completed,
    Locked,      // another program kept records locked past the run's wait
    ReadFailed,  // the system refused a read: `error` says why
    // The scan met the end of the file before the records counted when it was opened:
    // records moved under the scan (a pack) or went.
    Changed,
  };
  Outcome outcome = Outcome::Completed;
  platform::SystemError error;
  std::uint64_t records_found = 0;  // whole records the scan went through
};

// Fills `table` with the best `entry_count` (1 to 5000) files of `filebase` that
// `exclusions` does not exclude, each slot with the name key the scan saw, through
// `ranking`, and tells `observer`, if any, of every record. `table` is empty unless the
// scan completed: a file below records it could not read could take a place that is not
// its own.
ScanResult scan_filebase(Filebase& filebase, std::uint16_t entry_count,
                         const ExclusionList& exclusions, Ranking& ranking, RankTable& table,
                         ScanProgress& progress, ScanObserver* observer = nullptr);

}  // namespace quorlix
