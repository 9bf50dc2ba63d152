#include "filebase/scan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <span>

namespace quorlix {

namespace {

constexpr std::string_view kCompletionLine = "\rFilebase scanning completed            \n\r";

// Static: the block buffer and the candidates are the scan's whole memory, the same for
// every filebase.
alignas(64) std::array<char, kScanBlockRecords * kRecordSize> block;
Ranking ranking;

}  // namespace

ProgressLine progress_line(std::uint64_t record_number, std::uint32_t record_count) {
  // Exact integer rounding: the floating-point form misplaces exact halves such as 57.5.
  const std::uint64_t scaled = record_number * 100;
  std::uint64_t percent = scaled / record_count;
  const std::uint64_t twice_remainder = 2 * (scaled % record_count);
  if (twice_remainder > record_count || (twice_remainder == record_count && percent % 2 == 1)) {
    ++percent;
  }
  ProgressLine line;
  const int length =
      std::snprintf(line.bytes.data(), line.bytes.size(), "\rFilebase scan progress: %02llu%%",
                    static_cast<unsigned long long>(percent));
  line.size = std::min(static_cast<std::size_t>(std::max(length, 0)), line.bytes.size() - 1);
  return line;
}

void scan_filebase(Filebase& filebase, std::uint16_t entry_count, const ExclusionList& exclusions,
                   RankTable& table, platform::Console& console) {
  table.clear();
  ranking.reset(entry_count);

  const std::uint32_t record_count = filebase.record_count();
  const std::uint64_t progress_step = std::max<std::uint32_t>(record_count / 100, 1);
  // With no count to measure against, records found anyway get no progress line.
  std::uint64_t next_progress = record_count == 0 ? std::numeric_limits<std::uint64_t>::max() : 0;

  std::uint16_t threshold = ranking.threshold();
  // Record numbers are 32-bit and kNoRecord marks an empty slot, so no record past
  // number 0xFFFFFFFE can be ranked; the scan ends there.
  std::uint64_t record_number = 0;
  bool more = true;
  while (more) {
    std::size_t records = filebase.read_next_records(block);
    // The limit is checked once per block, not once per record.
    if (records >= kNoRecord - record_number) {
      records = static_cast<std::size_t>(kNoRecord - record_number);
      more = false;
    } else {
      more = records > 0;
    }
    for (std::size_t i = 0; i < records; ++i, ++record_number) {
      if (record_number == next_progress) {
        console.write(progress_line(record_number, record_count).text());
        next_progress += progress_step;
      }
      const std::span<const char> record(block.data() + i * kRecordSize, kRecordSize);
      const std::uint16_t count = record_download_count(record);
      if (count > threshold && !exclusions.excludes(record.subspan(kIdCodeOffset, kIdCodeSize))) {
        threshold = ranking.offer(static_cast<std::uint32_t>(record_number), count);
      }
    }
  }
  ranking.finish(table);
  console.write(kCompletionLine);
}

}  // namespace quorlix
