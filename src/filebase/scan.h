#pragma once
// The one pass over the filebase that ranks its files by download count.
//
// The scan looks at the file through the memory map a window at a time, and reads in
// large blocks what does not fill a window; each record is looked at in place: a record
// whose count cannot win a place costs one comparison, and only a candidate's ID code is
// checked against the exclusions. It reads to the end of the file as it is while the scan
// runs, so records the BBS appends meanwhile are ranked too. Memory is fixed whatever the
// filebase's size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filebase/exclusion_list.h"
#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "platform/console.h"

namespace quorlix {

// Records per read: 256 x 567 bytes, about 142 KiB.
inline constexpr std::size_t kScanBlockRecords = 256;
// The file is mapped a window at a time: the records that start in one 2 MiB span of the
// file, the span aligned to 2 MiB so that the OS can map it as one huge page where its
// page cache holds one. A window has at most kScanWindowRecords records.
inline constexpr std::uint64_t kScanWindowBytes = std::uint64_t{2} << 20;
inline constexpr std::size_t kScanWindowRecords =
    (kScanWindowBytes + kRecordSize - 1) / kRecordSize;

// Fills `table` with the best `entry_count` (1 to 5000) files of `filebase` that
// `exclusions` does not exclude. Prints a progress line every hundredth of the records
// counted at open (every record when fewer than 100), then the completion line.
void scan_filebase(Filebase& filebase, std::uint16_t entry_count, const ExclusionList& exclusions,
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
