#include "bulletin/bulletin_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "bulletin/text_file_writer.h"
#include "platform/replacement_file.h"

namespace quorlix {

namespace {

constexpr std::string_view kWritingMessage = "Writing output files... ";
constexpr std::string_view kSuccessMessage = "OK!\n\r";
constexpr std::size_t kTitleSpace =
    kBulletinWidth - std::string_view(" Top Downloaded bulletin").size();
constexpr std::size_t kFileNameColumns = 12;
// The indent that puts a continuation line under the first description line.
constexpr std::string_view kContinuationIndent = "                                 ";
static_assert(kContinuationIndent.size() == 33);

const std::string& rule() {
  static const std::string line(kBulletinWidth, kRuleByte);
  return line;
}

// A description line as written: up to its first NUL.
std::string_view written_part(std::string_view line) { return line.substr(0, line.find('\0')); }

bool is_blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' '; });
}

template <typename... Args>
std::string format(const char* pattern, Args... args) {
  std::array<char, 64> text{};
  const int length = std::snprintf(text.data(), text.size(), pattern, args...);
  return std::string(text.data(), static_cast<std::size_t>(std::max(length, 0)));
}

// One entry line, composed in place and written whole: a bulletin of 5,000 entries
// formats 5,000 of them, so no piece goes through printf or the heap. The longest line
// valid input can make (a 43-character name, every colour sequence) takes 135 bytes.
class EntryLine {
 public:
  void append(std::string_view text) {
    const std::size_t n = std::min(text.size(), line_.size() - size_);
    std::copy_n(text.data(), n, line_.data() + size_);
    size_ += n;
  }
  void append_spaces(std::size_t count) {
    const std::size_t n = std::min(count, line_.size() - size_);
    std::fill_n(line_.data() + size_, n, ' ');
    size_ += n;
  }
  // `value` right-aligned in `width` columns, or wider when it needs more digits.
  void append_number(unsigned value, std::size_t width, char fill = ' ') {
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    const auto length = static_cast<std::size_t>(end - digits.data());
    if (length < width) {
      const std::size_t n = std::min(width - length, line_.size() - size_);
      std::fill_n(line_.data() + size_, n, fill);
      size_ += n;
    }
    append(std::string_view(digits.data(), length));
  }
  std::string_view text() const { return std::string_view(line_.data(), size_); }

 private:
  std::array<char, 256> line_{};
  std::size_t size_ = 0;
};

// The date of the last download: "03/05/94" month first, "05/03/94" day first; the year
// is its last two digits.
void append_download_date(EntryLine& entry, const platform::CalendarTime& time, DateOrder order) {
  const auto month = static_cast<unsigned>(time.month + 1);
  const auto day = static_cast<unsigned>(time.day_of_month);
  const auto year = static_cast<unsigned>(((time.year_since_1900 % 100) + 100) % 100);
  entry.append_number(order == DateOrder::MonthFirst ? month : day, 2, '0');
  entry.append("/");
  entry.append_number(order == DateOrder::MonthFirst ? day : month, 2, '0');
  entry.append("/");
  entry.append_number(year, 2, '0');
}

void write_entry(TextFileWriter& out, const BulletinLiterals& literals, std::size_t rank,
                 const RankEntry& slot, const FilebaseRecord& record, DateOrder order) {
  for (std::size_t line_index = 0; line_index < kDescriptionLineCount; ++line_index) {
    const std::string_view line = record.description_line(line_index);
    // The first line always makes the entry line, blank or not: dropping it would hang
    // the file's other lines under the file listed above it.
    if (line_index > 0) {
      if (is_blank(line)) continue;
      out.write(kContinuationIndent);
      out.write(written_part(line));
      out.write("\n");
      continue;
    }
    const std::string_view name = record.file_name();

    EntryLine entry;
    entry.append(literals.rank_start);
    entry.append_number(static_cast<unsigned>(rank), 4);
    entry.append(". ");
    entry.append(literals.file_name_start);
    entry.append(name);
    if (name.size() < kFileNameColumns) entry.append_spaces(kFileNameColumns - name.size());
    entry.append(literals.count_start);
    entry.append_number(slot.download_count, 5);
    entry.append(" ");
    entry.append(literals.date_start);
    append_download_date(entry, platform::to_local_time(record.last_download_time()), order);
    entry.append(" ");
    entry.append(literals.description_start);
    entry.append(written_part(line));
    entry.append("\n");
    out.write(entry.text());
  }
}

// The listed records, each read from the filebase once for both bulletins: a 5000-entry
// run spent most of its writing time in the second bulletin's 5,000 positioned reads of
// one record each (a system call costs more than the copy it makes). A kept record is
// used again only while the filebase still holds it whole, so each bulletin passes over
// a record that has vanished by its time; one the BBS rewrote in between keeps its first
// reading.
class ListedRecords {
 public:
  void forget() { kept_.fill(false); }

  // Reads and keeps the records of the first `places` slots, in file order: a positioned
  // read costs a third less when the reads go forward through the file, and records
  // that lie next to each other (counts that climb with the file) come in one read.
  void read_in_file_order(const RankTable& table, std::size_t places, const Filebase& filebase) {
    std::size_t listed = 0;
    for (std::size_t k = 0; k < places; ++k) {
      if (table.slots[k].record_number != kNoRecord) {
        order_[listed++] = {table.slots[k].record_number, static_cast<std::uint16_t>(k)};
      }
    }
    std::sort(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(listed));
    for (std::size_t i = 0; i < listed;) {
      std::size_t run = 1;
      while (i + run < listed && run < kRunRecords &&
             order_[i + run].record_number == order_[i].record_number + run) {
        ++run;
      }
      if (run == 1) {
        const std::size_t k = order_[i].place;
        kept_[k] = filebase.read_at(order_[i].record_number, records_[k]);
      } else {
        const std::size_t got = filebase.read_records_at(
            order_[i].record_number, std::span<char>(run_buffer_.data(), run * kRecordSize));
        for (std::size_t j = 0; j < run; ++j) {
          const std::size_t k = order_[i + j].place;
          kept_[k] = j < got;
          if (j < got) {
            std::copy_n(run_buffer_.data() + j * kRecordSize, kRecordSize,
                        records_[k].bytes.data());
          }
        }
      }
      // Once the BBS has kept a record locked past the run's wait, nothing is written:
      // the reads left would only meet the lock again.
      if (filebase.locked()) return;
      i += run;
    }
  }

  // The record of place `k` (below kMaxEntryCount), numbered `record_number`: as kept,
  // when the filebase held at least `whole_records` records just now, else read now.
  // Nothing when the filebase does not hold it whole.
  const FilebaseRecord* record(std::size_t k, std::uint32_t record_number, const Filebase& filebase,
                               std::uint64_t whole_records) {
    if (!kept_[k] || record_number >= whole_records) {
      kept_[k] = filebase.read_at(record_number, records_[k]);
    }
    return kept_[k] ? &records_[k] : nullptr;
  }

 private:
  struct Listed {
    std::uint32_t record_number;
    std::uint16_t place;
    bool operator<(const Listed& other) const { return record_number < other.record_number; }
  };
  static constexpr std::size_t kRunRecords = 64;

  std::array<FilebaseRecord, kMaxEntryCount> records_{};
  std::array<bool, kMaxEntryCount> kept_{};
  std::array<Listed, kMaxEntryCount> order_{};
  std::array<char, kRunRecords * kRecordSize> run_buffer_{};
};

// Static, as the rest of the run's large state: 2.8 MB, of which a run touches only as
// many records as it lists.
ListedRecords listed_records;

// Writes one bulletin in `style`, with its own time stamp. Prints only a failure.
bool write_bulletin(BulletinStyle style, const BulletinInputs& inputs, const BulletinOutput& output,
                    ListedRecords& listed) {
  const BulletinLiterals& literals = literals_for(style);
  const std::string stamp = time_stamp(platform::to_local_time(output.clock.now()));

  std::optional<platform::ReplacementFile> file =
      platform::ReplacementFile::create(output.directory + "/" + std::string(literals.file_name));
  if (!file) {
    output.console.write(literals.open_failure);
    return false;
  }
  TextFileWriter out(*file);

  const std::string& name = inputs.settings.bbs_name;
  out.write(std::string((kTitleSpace - std::min(name.size(), kTitleSpace)) / 2, ' '));
  out.write(literals.title_before_name);
  out.write(name);
  out.write(literals.title_after_name);
  out.write(std::string(18, ' '));
  out.write("Bulletin updated: ");
  out.write(stamp);
  out.write("\n");
  out.write(literals.column_header);
  out.write(literals.header_rule_start);
  out.write(rule());
  out.write("\n\n");

  const std::uint64_t whole_records = inputs.filebase.whole_records_now();
  const std::size_t places = std::min<std::size_t>(inputs.entry_count, kMaxEntryCount);
  for (std::size_t k = 0; k < places; ++k) {
    const RankEntry& slot = inputs.table.slots[k];
    if (slot.record_number == kNoRecord) continue;
    // A record the filebase no longer holds whole is passed over: its bytes would be
    // another file's, or none, beside this slot's count. One that the BBS keeps locked is
    // still there, and leaving it out would misstate the bulletin: the bulletin is
    // abandoned instead.
    const FilebaseRecord* record =
        listed.record(k, slot.record_number, inputs.filebase, whole_records);
    if (record == nullptr && inputs.filebase.locked()) {
      inputs.filebase.report_locked(output.console);
      return false;
    }
    if (record == nullptr) continue;
    write_entry(out, literals, k + 1, slot, *record, inputs.settings.date_order);
  }

  out.write(literals.footer_rule_start);
  out.write(rule());
  out.write("\n");
  out.write(literals.credit_line);

  if (!out.finish()) {
    output.console.write(literals.write_failure);
    return false;
  }
  return true;
}

}  // namespace

std::string time_stamp(const platform::CalendarTime& time) {
  static constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                           "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto weekday = static_cast<std::size_t>(std::clamp(time.weekday, 0, 6));
  const auto month = static_cast<std::size_t>(std::clamp(time.month, 0, 11));
  return format("%s %s%3d %02d:%02d:%02d %d\n", kWeekdays[weekday], kMonths[month],
                time.day_of_month, time.hour, time.minute, time.second,
                time.year_since_1900 + 1900);
}

std::string download_date(const platform::CalendarTime& time, DateOrder order) {
  EntryLine date;
  append_download_date(date, time, order);
  return std::string(date.text());
}

bool write_bulletins(const BulletinInputs& inputs, const BulletinOutput& output) {
  output.console.write(kWritingMessage);
  listed_records.forget();
  listed_records.read_in_file_order(
      inputs.table, std::min<std::size_t>(inputs.entry_count, kMaxEntryCount), inputs.filebase);
  // Records the BBS keeps locked stop the writing before either bulletin is touched.
  if (inputs.filebase.locked()) {
    inputs.filebase.report_locked(output.console);
    return false;
  }
  if (!write_bulletin(BulletinStyle::Plain, inputs, output, listed_records)) return false;
  if (!write_bulletin(BulletinStyle::Ansi, inputs, output, listed_records)) return false;
  output.console.write(kSuccessMessage);
  return true;
}

}  // namespace quorlix
