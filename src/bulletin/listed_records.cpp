/*
 * Fetches the listed records in runs of neighbours and checks that each is still the ranked file.
 * read_in_file_order gathers the filled slots, sorts them by record number and cuts them into
 * runs; read_run reads one run and puts each record at its slot's place. The first run that does
 * not come back as Read ends the work, with later places left unfilled.
 */
#include "bulletin/listed_records.h"

#include <algorithm>

namespace quorlix {

// `places` must not exceed kMaxEntryCount, the size of order_ and records_.
ListedRecords::Outcome ListedRecords::read_in_file_order(const RankTable& table, std::size_t places,
                                                         const Filebase& filebase) {
  std::size_t listed = 0;
  for (std::size_t k = 0; k < places; ++k) {
    if (table.slots[k].record_number != kNoRecord) {
      order_[listed++] = {table.slots[k].record_number, static_cast<std::uint16_t>(k)};
    }
  }
  std::sort(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(listed));
  for (std::size_t i = 0; i < listed;) {
    // Records 12, 13, 14 and 40 make a run of three and a run of one. A run stops at 64 records,
    // as many as run_buffer_ holds.
    std::size_t run = 1;
    while (i + run < listed && run < kRunRecords &&
           order_[i + run].record_number == order_[i].record_number + run) {
      ++run;
    }
    const Outcome outcome = read_run(table, std::span(order_).subspan(i, run), filebase);
    if (outcome.kind != Outcome::Kind::Read) return outcome;
    i += run;
  }
  return {};
}

ListedRecords::Outcome ListedRecords::read_run(const RankTable& table, std::span<const Listed> run,
                                               const Filebase& filebase) {
  const std::uint32_t first = run.front().record_number;
  // A lone record goes straight to its place; several land in run_buffer_ first, since neighbours
  // in the file can belong to distant slots.
  const RecordRead read =
      run.size() == 1
          ? filebase.read_at(first, records_[run.front().place])
          : filebase.read_records_at(first, std::span(run_buffer_).first(run.size() * kRecordSize));
  switch (read.outcome) {
    case RecordRead::Outcome::Locked:
      return {Outcome::Kind::Locked, {}, first};
    case RecordRead::Outcome::Failed:
      return {Outcome::Kind::Failed, read.error, first};
    case RecordRead::Outcome::Whole:
    case RecordRead::Outcome::End:
      break;
  }
  // A short read is judged here by its count: with two of three records read, the third is
  // reported as gone.
  for (std::size_t j = 0; j < run.size(); ++j) {
    const std::size_t k = run[j].place;
    // A record the file no longer holds whole went with a pack or a cut.
    if (j >= read.records) return {Outcome::Kind::Changed, {}, run[j].record_number, true};
    if (run.size() > 1) {
      std::copy_n(run_buffer_.data() + j * kRecordSize, kRecordSize, records_[k].bytes.data());
    }
    // A download changes the count and the date, never the name: another name is another
    // file, moved here by a pack or a sort.
    if (records_[k].name_key() != table.slots[k].name_key) {
      return {Outcome::Kind::Changed, {}, run[j].record_number};
    }
  }
  return {};
}

}  // namespace quorlix
