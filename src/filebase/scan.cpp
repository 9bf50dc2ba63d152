#include "filebase/scan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

namespace quorlix {

namespace {

constexpr std::string_view kCompletionLine = "\rFilebase scanning completed            \n\r";
constexpr std::size_t kPrefetchDistance = 16;  // records
// A floor no count is above: no ID code is taken.
constexpr std::uint16_t kNoIdCodes = 0xFFFF;

// Of an ID code field, the exclusions only ever compare the bytes up to an ID's NUL: at
// most kMaxExclusionIdLength + 1 of them. The scan takes 8, one move.
constexpr std::size_t kIdCodeTaken = 8;
static_assert(kIdCodeTaken > kMaxExclusionIdLength && kIdCodeTaken <= kIdCodeSize);

// What the scan takes from each look at the filebase: every record's count, and the start
// of the ID code of every record whose count could make it a candidate, when there are
// exclusions to check. It is filled inside the look and thrown away when the look is
// discarded.
struct WindowLook {
  std::array<std::uint16_t, kScanWindowRecords> counts;
  std::array<std::array<char, kIdCodeTaken>, kScanWindowRecords> id_codes;
};

// Static: the window look and the candidates are the scan's whole memory, the same for
// every filebase.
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
  bool checks_id_codes() const { return exclusions_.count > 0; }

  // Looks at the next `records` records: `count_at(i)` gives the i-th one's count and
  // `id_code_at(i)` the start of its ID code field, as much as the exclusions compare,
  // asked only of a candidate when there are exclusions.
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

// Looks at the next records: their counts and candidates' ID codes are taken out inside
// the look, then ranked outside it. False at the end of the filebase.
bool look_at_next_window(Filebase& filebase, Pass& pass) {
  // The threshold only rises, so past this one are all the ID codes the pass will ask for.
  const std::uint16_t floor = pass.checks_id_codes() ? pass.threshold() : kNoIdCodes;
  std::size_t records = 0;
  auto take = [floor, &records](std::span<const char> bytes) {
    records = bytes.size() / kRecordSize;
    for (std::size_t i = 0; i < records; ++i) {
      const char* record = bytes.data() + i * kRecordSize;
      // The stride crosses a page every few records, where the hardware stops
      // prefetching on its own.
      if (i + kPrefetchDistance < records) {
        __builtin_prefetch(record + kPrefetchDistance * kRecordSize + kDownloadCountOffset);
      }
      const std::uint16_t count = record_download_count({record, kRecordSize});
      window_look.counts[i] = count;
      if (count > floor) {
        std::memcpy(window_look.id_codes[i].data(), record + kIdCodeOffset, kIdCodeTaken);
      }
    }
  };
  const std::size_t most =
      static_cast<std::size_t>(std::min<std::uint64_t>(kScanWindowRecords, pass.records_left()));
  Filebase::Look look = filebase.look_at_next_records(most, take);
  // A discarded look is made again, and the second one is never discarded.
  while (look == Filebase::Look::Discarded) look = filebase.look_at_next_records(most, take);
  if (look == Filebase::Look::End) return false;
  pass.look_at(
      records, [](std::size_t i) { return window_look.counts[i]; },
      [](std::size_t i) { return std::span<const char>(window_look.id_codes[i]); });
  return true;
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

  while (pass.records_left() > 0) {
    if (!look_at_next_window(filebase, pass)) break;
  }
  ranking.finish(table);
  console.write(kCompletionLine);
}

}  // namespace quorlix
