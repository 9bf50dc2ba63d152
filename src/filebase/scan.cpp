#include "filebase/scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>

namespace quorlix {

namespace {

constexpr std::size_t kPrefetchDistance = 16;  // records

// Of an ID code field, the exclusions only ever compare the bytes up to an ID's NUL: at
// most kMaxExclusionIdLength + 1 of them. The scan takes 8, one move.
constexpr std::size_t kIdCodeTaken = 8;
static_assert(kIdCodeTaken > kMaxExclusionIdLength && kIdCodeTaken <= kIdCodeSize);

// A record of a window whose count beat the entry threshold as it stood when the window
// was looked at, its name key, and the start of its ID code when there are exclusions to
// check.
struct Candidate {
  std::uint16_t index;  // in the window
  std::uint16_t download_count;
  std::array<char, kIdCodeTaken> id_code;
  NameKey name_key;
};
static_assert(kScanWindowRecords <= 0x10000);

// What the scan takes from one look at the filebase. It is filled inside the look and
// thrown away when the look is discarded.
struct WindowLook {
  std::size_t records = 0;
  std::size_t candidate_count = 0;
  std::array<Candidate, kScanWindowRecords> candidates;
  // Every record's, only when the run keeps the history.
  std::array<RecordSummary, kScanWindowRecords> summaries;

  std::span<const Candidate> found() const { return {candidates.data(), candidate_count}; }
  std::span<const RecordSummary> summarised() const { return {summaries.data(), records}; }
};

// Static: the window look and the ranking's candidates are the scan's whole memory, the
// same for every filebase.
WindowLook window_look;
Ranking ranking;

// The scan's place in the filebase, its progress display and the entry threshold.
class Pass {
 public:
  Pass(std::uint32_t record_count, const ExclusionList& exclusions, ScanProgress& progress,
       ScanObserver* observer)
      : progress_step_(std::max<std::uint32_t>(record_count / 100, 1)),
        // With no count to measure against, records found anyway get no progress line.
        next_progress_(record_count == 0 ? std::numeric_limits<std::uint64_t>::max() : 0),
        threshold_(ranking.threshold()),
        exclusions_(exclusions),
        progress_(progress),
        observer_(observer) {}

  // Record numbers are 32-bit and kNoRecord marks an empty slot, so no record past
  // number 0xFFFFFFFE can be ranked; the scan ends there.
  std::uint64_t records_left() const { return kNoRecord - record_number_; }
  std::uint16_t threshold() const { return threshold_; }
  std::uint64_t records_found() const { return record_number_; }
  bool checks_id_codes() const { return exclusions_.count > 0; }
  const ExclusionList& exclusions() const { return exclusions_; }
  ScanObserver* observer() const { return observer_; }

  // Goes past the next `records` records, of which `candidates` (in file order) beat a
  // threshold no higher than the present one: tells the progress due before them and
  // offers each that still beats the threshold and is not excluded. Nothing is told in
  // between, so the progress can all come first.
  void look_at(std::size_t records, std::span<const Candidate> candidates,
               std::span<const RecordSummary> summaries) {
    const std::uint64_t first = record_number_;
    record_number_ += records;
    if (observer_ != nullptr) observer_->records(first, summaries);
    for (; next_progress_ < record_number_; next_progress_ += progress_step_) {
      progress_.before_record(next_progress_);
    }
    for (const Candidate& candidate : candidates) {
      if (candidate.download_count > threshold_ &&
          !(checks_id_codes() && exclusions_.excludes(candidate.id_code))) {
        threshold_ = ranking.offer(static_cast<std::uint32_t>(first + candidate.index),
                                   candidate.download_count, candidate.name_key);
      }
    }
  }

 private:
  std::uint64_t progress_step_;
  std::uint64_t next_progress_;
  std::uint64_t record_number_ = 0;
  std::uint16_t threshold_;
  const ExclusionList& exclusions_;
  ScanProgress& progress_;
  ScanObserver* observer_;
};

// Takes the candidates out of `bytes`, whole records, and with `kSummaries` every
// record's summary too. Runs inside the look: it only reads the bytes and fills the
// window look, which a discarded look throws away.
template <bool kSummaries>
void take_records(std::span<const char> bytes, std::uint16_t floor, const Pass& pass) {
  const std::size_t records = bytes.size() / kRecordSize;
  const bool take_id_codes = pass.checks_id_codes();
  std::size_t found = 0;
  for (std::size_t i = 0; i < records; ++i) {
    const char* record = bytes.data() + i * kRecordSize;
    // The stride crosses a page every few records, where the hardware stops
    // prefetching on its own. The name key often starts in the cache line before the
    // count's, and a candidate's key read from memory unfetched stalls the look.
    if (i + kPrefetchDistance < records) {
      __builtin_prefetch(record + kPrefetchDistance * kRecordSize + kDownloadCountOffset);
      __builtin_prefetch(record + kPrefetchDistance * kRecordSize + kFileNameOffset);
    }
    const std::uint16_t count = record_download_count({record, kRecordSize});
    if constexpr (kSummaries) {
      RecordSummary& summary = window_look.summaries[i];
      std::memcpy(summary.name_key.data(), record + kFileNameOffset, kNameKeySize);
      summary.download_count = count;
      summary.excluded = take_id_codes && pass.exclusions().excludes(std::span<const char>(
                                              record + kIdCodeOffset, kIdCodeSize));
    }
    if (count <= floor) continue;
    Candidate& candidate = window_look.candidates[found++];
    candidate.index = static_cast<std::uint16_t>(i);
    candidate.download_count = count;
    std::memcpy(candidate.name_key.data(), record + kFileNameOffset, kNameKeySize);
    if (take_id_codes) std::memcpy(candidate.id_code.data(), record + kIdCodeOffset, kIdCodeTaken);
  }
  window_look.records = records;
  window_look.candidate_count = found;
}

// Looks at the next records: the candidates among them are taken out inside the look,
// then ranked outside it. Never Discarded.
Filebase::Look look_at_next_window(Filebase& filebase, Pass& pass) {
  // The threshold only rises, so past this one are all the records the pass will offer.
  const std::uint16_t floor = pass.threshold();
  auto take = [floor, &pass](std::span<const char> bytes) {
    if (pass.observer() != nullptr) {
      take_records<true>(bytes, floor, pass);
    } else {
      take_records<false>(bytes, floor, pass);
    }
  };
  const auto most =
      static_cast<std::size_t>(std::min<std::uint64_t>(kScanWindowRecords, pass.records_left()));
  Filebase::Look look = filebase.look_at_next_records(most, take);
  // A discarded look is made again, and the second one is never discarded.
  while (look == Filebase::Look::Discarded) look = filebase.look_at_next_records(most, take);
  if (look == Filebase::Look::Looked) {
    pass.look_at(
        window_look.records, window_look.found(),
        pass.observer() != nullptr ? window_look.summarised() : std::span<const RecordSummary>());
  }
  return look;
}

}  // namespace

ScanResult scan_filebase(Filebase& filebase, std::uint16_t entry_count,
                         const ExclusionList& exclusions, RankTable& table, ScanProgress& progress,
                         ScanObserver* observer) {
  table.clear();
  ranking.reset(entry_count);
  Pass pass(filebase.record_count(), exclusions, progress, observer);

  for (;;) {
    switch (pass.records_left() > 0 ? look_at_next_window(filebase, pass) : Filebase::Look::End) {
      case Filebase::Look::Looked:
      case Filebase::Look::Discarded:
        continue;
      case Filebase::Look::Locked:
        return {ScanResult::Outcome::Locked, {}, 0};
      case Filebase::Look::Failed:
        return {ScanResult::Outcome::ReadFailed, filebase.look_failure(), 0};
      case Filebase::Look::End:
        break;
    }
    break;
  }
  // Records the BBS packed away under the scan leave it shorter than it was counted: the
  // scan then saw some files twice or not at all, and record numbers no longer name the
  // files it ranked. The end met is the one that counts, even if the file has grown back
  // since. A file that only grew is ranked whole.
  if (pass.records_found() < filebase.record_count()) {
    return {ScanResult::Outcome::Changed, {}, pass.records_found()};
  }
  ranking.finish(table);
  return {ScanResult::Outcome::Completed, {}, 0};
}

}  // namespace quorlix
