/*
 * Turns a ranking into a plain and a colour text file. write_bulletins first has the listed
 * records read and converts their dates, then calls write_bulletin once per style, which lays out
 * the title, stamp, heading, entries and credit and leaves each entry's lines to write_entry. Slot
 * k of the rank table, record k and date k describe the same file, and a slot without a record is
 * skipped both when dates are made and when entries are written. One BulletinsResult passes
 * through both styles and gathers the outcome and the notes.
 */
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

constexpr std::size_t kFileNameColumns = 12;
// The indent that puts a continuation line under the first description line.
constexpr std::string_view kContinuationIndent = "                                 ";
static_assert(kContinuationIndent.size() == 33);

// Made on the first call and shared by later ones; the same line stands above and below the
// entries.
const std::string& rule() {
  static const std::string line(kBulletinWidth, kRuleByte);
  return line;
}

// A description line as written: up to its first NUL.
std::string_view written_part(std::string_view line) { return line.substr(0, line.find('\0')); }

bool is_blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' '; });
}

// The text must stay under 64 characters: snprintf returns the length it wanted even when it had
// to cut. The time stamp takes 25.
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
    // Text past the 256th byte is dropped, so an overlong piece shortens the line instead of
    // running out of the array.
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
    // Room for the ten digits of a 32-bit value; to_chars adds no NUL, so the length comes from
    // the end pointer.
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    const auto length = static_cast<std::size_t>(end - digits.data());
    // With width 4, the value 27 gets two fill characters first; 12345 gets none and takes five
    // columns.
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
void append_download_date(EntryLine& entry, const CalendarTime& time, DateOrder order) {
  const auto month = static_cast<unsigned>(time.month + 1);
  const auto day = static_cast<unsigned>(time.day_of_month);
  // Year 126 gives 26. Adding 100 before the second remainder keeps a year before 1900 from going
  // negative: -1 gives 99.
  const auto year = static_cast<unsigned>(((time.year_since_1900 % 100) + 100) % 100);
  entry.append_number(order == DateOrder::MonthFirst ? month : day, 2, '0');
  entry.append("/");
  entry.append_number(order == DateOrder::MonthFirst ? day : month, 2, '0');
  entry.append("/");
  entry.append_number(year, 2, '0');
}

// The dates of the last downloads of the listed files, "03/05/94", each converted once for
// both bulletins of the pair.
using ListedDate = std::array<char, 8>;

// Goes through the record's description lines: the first closes the entry line, later ones stand
// on lines of their own under it unless blank.
void write_entry(TextFileWriter& out, const BulletinLiterals& literals, std::size_t rank,
                 const RankEntry& slot, const FilebaseRecord& record, const ListedDate& date) {
  for (std::size_t line_index = 0; line_index < kDescriptionLineCount; ++line_index) {
    const std::string_view line = record.description_line(line_index);
    // The first line always makes the entry line, blank or not: dropping it would hang
    // the file's other lines under the file listed above it.
    if (line_index > 0) {
      if (is_blank(line)) continue;
      EntryLine continuation;
      continuation.append(kContinuationIndent);
      continuation.append(written_part(line));
      continuation.append("\n");
      out.write(continuation.text());
      continue;
    }
    const std::string_view name = record.file_name();

    EntryLine entry;
    entry.append(literals.rank_start);
    entry.append_number(static_cast<unsigned>(rank), 4);
    entry.append(". ");
    entry.append(literals.file_name_start);
    entry.append(name);
    // A longer name is not cut; it pushes the count, date and description to the right.
    if (name.size() < kFileNameColumns) entry.append_spaces(kFileNameColumns - name.size());
    entry.append(literals.count_start);
    entry.append_number(slot.download_count, 5);
    entry.append(" ");
    entry.append(literals.date_start);
    entry.append(std::string_view(date.data(), date.size()));
    entry.append(" ");
    entry.append(literals.description_start);
    entry.append(written_part(line));
    entry.append("\n");
    out.write(entry.text());
  }
}

// Writes one bulletin in `style`, with its own time stamp.
BulletinsResult write_bulletin(BulletinStyle style, const BulletinInputs& inputs,
                               const BulletinOutput& output, const ListedRecords& listed,
                               std::span<const ListedDate> dates, BulletinsResult result) {
  const BulletinLiterals& literals = literals_for(style);
  const std::string stamp = time_stamp(output.local_time.of(output.clock.now()));
  result.style = style;

  std::optional<platform::ReplacementFile> file = platform::ReplacementFile::create(
      output.directory + "/" + std::string(inputs.pair.file_name(style)), result.replacement,
      output.wait);
  if (!file) {
    result.outcome = BulletinsResult::Outcome::OpenFailed;
    return result;
  }
  BulletinNote& note = result.notes[style == BulletinStyle::Plain ? 0 : 1];
  note.in_place = file->written_in_place();
  TextFileWriter out(*file);

  // Centred in the bulletin's width, an odd spare column on the right.
  const std::string& name = inputs.settings.bbs_name;
  // Columns left for the name after its space and the title's words. "Top Downloaded bulletin" has
  // 23 characters, so 54 remain, and a ten-character name is indented by (54 - 10) / 2 = 22. The
  // min calls keep the unsigned subtractions from wrapping; a name over 54 gets no indent.
  const std::size_t title_space =
      kBulletinWidth - std::min(1 + inputs.title.size(), kBulletinWidth);
  out.write(std::string((title_space - std::min(name.size(), title_space)) / 2, ' '));
  out.write(literals.title_before_name);
  out.write(name);
  out.write(" ");
  out.write(literals.title_name_end);
  out.write(inputs.title);
  out.write("\n");
  // After 18 spaces, the 18-character label and the 24 visible characters of the stamp, 18 columns
  // stay free on the right, so the line is centred.
  out.write(std::string(18, ' '));
  out.write("Bulletin updated: ");
  out.write(stamp);
  // The stamp brings its own LF, so this one leaves an empty line above the column heading.
  out.write("\n");
  out.write(literals.column_header);
  out.write(literals.header_rule_start);
  out.write(rule());
  out.write("\n\n");

  const std::size_t places = std::min<std::size_t>(inputs.entry_count, kMaxEntryCount);
  bool listed_any = false;
  for (std::size_t k = 0; k < places; ++k) {
    const RankEntry& slot = inputs.table.slots[k];
    if (slot.record_number == kNoRecord) continue;
    // The rank is the slot's position plus one, so an empty slot leaves a gap in the numbers
    // rather than moving later files up.
    write_entry(out, literals, k + 1, slot, listed.record(k), dates[k]);
    listed_any = true;
  }
  if (!listed_any && !inputs.empty_list.empty()) {
    const std::size_t room = kBulletinWidth - std::min(inputs.empty_list.size(), kBulletinWidth);
    out.write(std::string(room / 2, ' '));
    out.write(literals.empty_list_start);
    out.write(inputs.empty_list);
    out.write(literals.empty_list_end);
    out.write("\n");
  }

  out.write(literals.footer_rule_start);
  out.write(rule());
  out.write("\n");
  out.write(literals.credit_line);

  // write() returns nothing and only remembers a failure, so this is where a write error first
  // shows. The file's error is copied here, while the file object still exists.
  if (!out.finish()) {
    result.outcome = BulletinsResult::Outcome::WriteFailed;
    result.replacement = file->error();
  }
  note.access_list_not_kept = file->access_list_not_kept();
  return result;
}

}  // namespace

std::string time_stamp(const CalendarTime& time) {
  static constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                           "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Clamped because they index the name tables: a weekday of 9 would read past the seven entries,
  // and comes out as Sat instead.
  const auto weekday = static_cast<std::size_t>(std::clamp(time.weekday, 0, 6));
  const auto month = static_cast<std::size_t>(std::clamp(time.month, 0, 11));
  // %3d supplies the space before the day, as in "Jan  1" and "Jan 15", which keeps the length at
  // 25 for a four-digit year.
  return format("%s %s%3d %02d:%02d:%02d %d\n", kWeekdays[weekday], kMonths[month],
                time.day_of_month, time.hour, time.minute, time.second,
                time.year_since_1900 + 1900);
}

std::string download_date(const CalendarTime& time, DateOrder order) {
  EntryLine date;
  append_download_date(date, time, order);
  return std::string(date.text());
}

BulletinsResult write_bulletins(const BulletinInputs& inputs, const BulletinOutput& output,
                                ListedRecords& listed) {
  const ListedRecords::Outcome read = listed.read_in_file_order(
      inputs.table, std::min<std::size_t>(inputs.entry_count, kMaxEntryCount), inputs.filebase);
  BulletinsResult result;
  switch (read.kind) {
    case ListedRecords::Outcome::Kind::Read:
      break;
    case ListedRecords::Outcome::Kind::Locked:
      result.outcome = BulletinsResult::Outcome::FilebaseLocked;
      return result;
    case ListedRecords::Outcome::Kind::Failed:
      result.outcome = BulletinsResult::Outcome::FilebaseReadFailed;
      result.read_error = read.error;
      return result;
    case ListedRecords::Outcome::Kind::Changed:
      result.outcome = BulletinsResult::Outcome::FilebaseChanged;
      result.changed_record = read.record_number;
      result.changed_record_gone = read.gone;
      return result;
  }
  // Only the listed places' are set; on the stack, where a short list touches little.
  std::array<ListedDate, kMaxEntryCount> dates;
  const std::size_t places = std::min<std::size_t>(inputs.entry_count, kMaxEntryCount);
  for (std::size_t k = 0; k < places; ++k) {
    // The date stays unset here; write_bulletin skips the slot by the same test and never reads
    // it.
    if (inputs.table.slots[k].record_number == kNoRecord) continue;
    EntryLine date;
    append_download_date(date, output.local_time.of(listed.record(k).last_download_time()),
                         inputs.settings.date_order);
    // Copies exactly eight characters: two digits each for month, day and year, and two slashes.
    std::copy_n(date.text().data(), dates[k].size(), dates[k].data());
  }
  // The result goes in and comes back, so the plain bulletin's note is still there when the colour
  // one adds its own.
  result = write_bulletin(BulletinStyle::Plain, inputs, output, listed, dates, result);
  if (result.outcome != BulletinsResult::Outcome::Written) return result;
  return write_bulletin(BulletinStyle::Ansi, inputs, output, listed, dates, result);
}

}  // namespace quorlix
