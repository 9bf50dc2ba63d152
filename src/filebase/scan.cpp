#include "filebase/scan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>

namespace quorlix {

namespace {

constexpr std::string_view kCompletionLine = "\rFilebase scanning completed            \n\r";
constexpr std::size_t kPrefetchDistance = 16;  // records

// What the scan takes from a mapped window: every record's count, and the ID code of
// every record whose count could make it a candidate. It is filled under the mapping's
// guard and thrown away when the file shrinks under it.
struct WindowLook {
  std::array<std::uint16_t, kScanWindowRecords> counts;
  std::array<std::array<char, kIdCodeSize>, kScanWindowRecords> id_codes;
};

// Static: the read buffer, the window look and the candidates are the scan's whole
// memory, the same for every filebase.
alignas(64) std::array<char, kScanBlockRecords * kRecordSize> block;
WindowLook window_look;
Ranking ranking;

// The scan's place in the filebase, its progress display and the entry threshold.
class Pass {
 public:
  Pass(std::uint32_t record_count, const ExclusionList& exclusions, platform::Console& console)
      : record_count_(record_count),
        progress_step_(std::max<std::uint32_t>(record_count / 100, 1)),
        // With no count to measure against, records found anyway get no progress line.
        next_progress_(record_count == 0 ? std::numeric_limits<std::uint64_t>::max() : 0),
        threshold_(ranking.threshold()),
        exclusions_(exclusions),
        console_(console) {}

  // Record numbers are 32-bit and kNoRecord marks an empty slot, so no record past
  // number 0xFFFFFFFE can be ranked; the scan ends there.
  std::uint64_t records_left() const { return kNoRecord - record_number_; }
  std::uint16_t threshold() const { return threshold_; }

  // Looks at the next `records` records: `count_at(i)` gives the i-th one's count and
  // `id_code_at(i)` its ID code field, asked only of a candidate.
  template <typename CountAt, typename IdCodeAt>
  void look_at(std::size_t records, CountAt count_at, IdCodeAt id_code_at) {
    for (std::size_t i = 0; i < records; ++i, ++record_number_) {
      if (record_number_ == next_progress_) {
        console_.write(progress_line(record_number_, record_count_).text());
        next_progress_ += progress_step_;
      }
      const std::uint16_t count = count_at(i);
      if (count > threshold_ && !exclusions_.excludes(id_code_at(i))) {
        threshold_ = ranking.offer(static_cast<std::uint32_t>(record_number_), count);
      }
    }
  }

 private:
  std::uint32_t record_count_;
  std::uint64_t progress_step_;
  std::uint64_t next_progress_;
  std::uint64_t record_number_ = 0;
  std::uint16_t threshold_;
  const ExclusionList& exclusions_;
  platform::Console& console_;
};

enum class WindowResult {
  Looked,
  NoWindow,  // the file does not hold a whole window now, or cannot be mapped
  Changed,   // the file shrank under the mapping: nothing was looked at
};

// Looks at the next window through the memory map, which spares copying the whole of
// every record out of the page cache.
WindowResult look_at_mapped_window(Filebase& filebase, Pass& pass) {
  // The records from the next one up to the next 2 MiB boundary; the last of them ends
  // past it.
  const std::uint64_t offset = filebase.next_offset();
  const std::uint64_t window_end = (offset / kScanWindowBytes + 1) * kScanWindowBytes;
  const auto records =
      static_cast<std::size_t>((window_end - offset + kRecordSize - 1) / kRecordSize);
  if (records >= pass.records_left()) return WindowResult::NoWindow;
  const std::optional<platform::FileMapping> window = filebase.map_next_records(records);
  if (!window) return WindowResult::NoWindow;

  const std::uint16_t floor = pass.threshold();
  auto take = [floor, records](std::span<const char> bytes) {
    for (std::size_t i = 0; i < records; ++i) {
      const char* record = bytes.data() + i * kRecordSize;
      // The stride crosses a page every few records, where the hardware stops
      // prefetching on its own.
      if (i + kPrefetchDistance < records) {
        __builtin_prefetch(record + kPrefetchDistance * kRecordSize + kDownloadCountOffset);
      }
      const std::uint16_t count = record_download_count({record, kRecordSize});
      window_look.counts[i] = count;
      // The threshold only rises, so these are all the ID codes the pass will ask for.
      if (count > floor) {
        std::copy_n(record + kIdCodeOffset, kIdCodeSize, window_look.id_codes[i].data());
      }
    }
  };
  if (!window->read(take)) return WindowResult::Changed;
  filebase.skip_records(records);
  pass.look_at(
      records, [](std::size_t i) { return window_look.counts[i]; },
      [](std::size_t i) { return std::span<const char>(window_look.id_codes[i]); });
  return WindowResult::Looked;
}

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
  Pass pass(filebase.record_count(), exclusions, console);

  // Whole windows are looked at through the memory map and the rest is read in blocks;
  // once the file has shrunk under a mapping, all of the rest is read.
  bool mapping = true;
  while (pass.records_left() > 0) {
    if (mapping) {
      const WindowResult result = look_at_mapped_window(filebase, pass);
      if (result == WindowResult::Looked) continue;
      mapping = result != WindowResult::Changed;
    }
    const std::size_t records = static_cast<std::size_t>(
        std::min<std::uint64_t>(filebase.read_next_records(block), pass.records_left()));
    if (records == 0) break;
    pass.look_at(
        records,
        [](std::size_t i) {
          return record_download_count({block.data() + i * kRecordSize, kRecordSize});
        },
        [](std::size_t i) {
          return std::span<const char>(block.data() + i * kRecordSize + kIdCodeOffset, kIdCodeSize);
        });
  }
  ranking.finish(table);
  console.write(kCompletionLine);
}

}  // namespace quorlix
