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

// Of an ID code field, the exclusions only ever compare the bytes up to an ID's NUL: at
// most kMaxExclusionIdLength + 1 of them. The scan takes 8, one move.
constexpr std::size_t kIdCodeTaken = 8;
static_assert(kIdCodeTaken > kMaxExclusionIdLength && kIdCodeTaken <= kIdCodeSize);

// A record of a window whose count beat the entry threshold as it stood when the window
// was looked at, and the start of its ID code when there are exclusions to check.
struct Candidate {
  std::uint16_t index;  // in the window
  std::uint16_t download_count;
  std::array<char, kIdCodeTaken> id_code;
};
static_assert(kScanWindowRecords <= 0x10000);

// What the scan takes from one look at the filebase. It is filled inside the look and
// thrown away when the look is discarded.
struct WindowLook {
  std::size_t records = 0;
  std::size_t candidate_count = 0;
  std::array<Candidate, kScanWindowRecords> candidates;

  std::span<const Candidate> found() const { return {candidates.data(), candidate_count}; }
};

// Static: the window look and the ranking's candidates are the scan's whole memory, the
// same for every filebase.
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

  // Goes past the next `records` records, of which `candidates` (in file order) beat a
  // threshold no higher than the present one: prints the progress lines due before them
  // and offers each that still beats the threshold and is not excluded. No line is
  // printed in between, so the lines can all come first.
  void look_at(std::size_t records, std::span<const Candidate> candidates) {
    const std::uint64_t first = record_number_;
    record_number_ += records;
    for (; next_progress_ < record_number_; next_progress_ += progress_step_) {
      console_.write(progress_line(next_progress_, record_count_).text());
    }
    for (const Candidate& candidate : candidates) {
      if (candidate.download_count > threshold_ &&
          !(checks_id_codes() && exclusions_.excludes(candidate.id_code))) {
        threshold_ = ranking.offer(static_cast<std::uint32_t>(first + candidate.index),
                                   candidate.download_count);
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

// Looks at the next records: the candidates among them are taken out inside the look,
// then ranked outside it. Looked, End at the end of the filebase, or Unreadable.
Filebase::Look look_at_next_window(Filebase& filebase, Pass& pass) {
  // The threshold only rises, so past this one are all the records the pass will offer.
  const std::uint16_t floor = pass.threshold();
  const bool take_id_codes = pass.checks_id_codes();
  auto take = [floor, take_id_codes](std::span<const char> bytes) {
    const std::size_t records = bytes.size() / kRecordSize;
    std::size_t found = 0;
    for (std::size_t i = 0; i < records; ++i) {
      const char* record = bytes.data() + i * kRecordSize;
      // The stride crosses a page every few records, where the hardware stops
      // prefetching on its own.
      if (i + kPrefetchDistance < records) {
        __builtin_prefetch(record + kPrefetchDistance * kRecordSize + kDownloadCountOffset);
      }
      const std::uint16_t count = record_download_count({record, kRecordSize});
      if (count <= floor) continue;
      Candidate& candidate = window_look.candidates[found++];
      candidate.index = static_cast<std::uint16_t>(i);
      candidate.download_count = count;
      if (take_id_codes)
        std::memcpy(candidate.id_code.data(), record + kIdCodeOffset, kIdCodeTaken);
    }
    window_look.records = records;
    window_look.candidate_count = found;
  };
  const auto most =
      static_cast<std::size_t>(std::min<std::uint64_t>(kScanWindowRecords, pass.records_left()));
  Filebase::Look look = filebase.look_at_next_records(most, take);
  // A discarded look is made again, and the second one is never discarded.
  while (look == Filebase::Look::Discarded) look = filebase.look_at_next_records(most, take);
  if (look == Filebase::Look::Looked) pass.look_at(window_look.records, window_look.found());
  return look;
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

bool scan_filebase(Filebase& filebase, std::uint16_t entry_count, const ExclusionList& exclusions,
                   RankTable& table, platform::Console& console) {
  table.clear();
  ranking.reset(entry_count);
  Pass pass(filebase.record_count(), exclusions, console);

  while (pass.records_left() > 0) {
    const Filebase::Look look = look_at_next_window(filebase, pass);
    // Records the BBS keeps locked cannot be passed over: a file below them could take
    // a place that is not its own.
    if (look == Filebase::Look::Unreadable) {
      filebase.report_locked(console);
      return false;
    }
    if (look == Filebase::Look::End) break;
  }
  ranking.finish(table);
  console.write(kCompletionLine);
  return true;
}

}  // namespace quorlix
