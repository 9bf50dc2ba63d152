#pragma once
// The records of the files a bulletin pair lists, each read from the filebase once for
// both bulletins and before either is touched: reading them again for the second bulletin
// would double the reads that a long bulletin's writing time goes to, and a record read
// between the two could hold another file by then. Fixed memory: room for the most
// entries a run lists.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "filebase/record.h"
#include "platform/system_error.h"

namespace quorlix {

class ListedRecords {
 public:
  struct Outcome {
    enum class Kind {
      Read,
      Locked,   // a listed record stayed locked past the run's wait
      Failed,   // the system refused to read one: `error`
      Changed,  // one is gone (`gone`), or holds another file than the scan ranked
    };
    Kind kind = Kind::Read;
    platform::SystemError error;
    std::uint32_t record_number = 0;
    bool gone = false;
  };

  // Reads the records of the first `places` slots of `table`, in file order: positioned
  // reads cost less going forward through the file, and records that lie next to each
  // other (counts that climb with the file) come in one read. Each must still hold the
  // file whose name key its slot kept.
  Outcome read_in_file_order(const RankTable& table, std::size_t places, const Filebase& filebase);

  // The record of slot `k`, once read.
  const FilebaseRecord& record(std::size_t k) const { return records_[k]; }

 private:
  struct Listed {
    std::uint32_t record_number;
    std::uint16_t place;
    bool operator<(const Listed& other) const { return record_number < other.record_number; }
  };
  static constexpr std::size_t kRunRecords = 64;

  // Reads `run`, records that follow each other in the file, into their places.
  Outcome read_run(const RankTable& table, std::span<const Listed> run, const Filebase& filebase);

  // Filled before they are read, and left without initial values: only the records a run
  // lists cost it memory.
  std::array<FilebaseRecord, kMaxEntryCount> records_;
  std::array<Listed, kMaxEntryCount> order_;
  std::array<char, kRunRecords * kRecordSize> run_buffer_;
};

}  // namespace quorlix
