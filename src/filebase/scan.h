#pragma once
// The one pass over the filebase that ranks its files by download count.
//
// The scan looks at the filebase a window of records at a time, however the platform
// brings them (Filebase::look_at_next_records), and takes out only each record's count
// and, where the count could win a place, its ID code: a record that cannot costs one
// comparison, and only a candidate's ID code is checked against the exclusions. It reads
// to the end of the file as it is while the scan runs, so records the BBS appends
// meanwhile are ranked too. Memory is fixed whatever the filebase's size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filebase/exclusion_list.h"
#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "platform/console.h"

namespace quorlix {

// The most records the scan looks at in one go: as many as let the filebase bring them
// in its cheapest way.
inline constexpr std::size_t kScanWindowRecords = Filebase::kLookRecords;

// Fills `table` with the best `entry_count` (1 to 5000) files of `filebase` that
// `exclusions` does not exclude. Prints a progress line every hundredth of the records
// counted at open (every record when fewer than 100), then the completion line. False,
// after the filebase's message for it instead of the completion line, when another
// program kept records locked (Filebase::locked()); `table` is then empty.
bool scan_filebase(Filebase& filebase, std::uint16_t entry_count, const ExclusionList& exclusions,
                   RankTable& table, platform::Console& console);

// One progress line, held in place so that the scan allocates nothing.
struct ProgressLine {
  // Room for the longest: records appended after the count can take the value far past
  // 100, up to 0xFFFFFFFF x 100.
  std::array<char, 48> bytes{};
  std::size_t size = 0;

  std::string_view text() const { return {bytes.data(), size}; }
};

// The progress line before record `record_number` of `record_count` (at least 1): the
// percentage rounded to the nearest whole number, a half to the even one, at least two
// digits.
ProgressLine progress_line(std::uint64_t record_number, std::uint32_t record_count);

}  // namespace quorlix
