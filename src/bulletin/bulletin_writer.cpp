#include "bulletin/bulletin_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "bulletin/text_file_writer.h"
#include "platform/replacement_file.h"

namespace quorlix {

namespace {

constexpr std::string_view kWritingMessage = "Writing output files... ";
constexpr std::string_view kSuccessMessage = "OK!\n\r";
constexpr std::size_t kTitleSpace = kBulletinWidth - std::string_view(" Top Downloaded bulletin").size();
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

void write_entry(TextFileWriter& out, const BulletinLiterals& literals, std::size_t rank,
                 const RankEntry& slot, const FilebaseRecord& record, DateOrder order) {
  const platform::CalendarTime when = platform::to_local_time(record.last_download_time());
  const std::string_view name = record.file_name();

  for (std::size_t line_index = 0; line_index < kDescriptionLineCount; ++line_index) {
    const std::string_view line = record.description_line(line_index);
    if (is_blank(line)) continue;
    if (line_index > 0) {
      out.write(kContinuationIndent);
      out.write(written_part(line));
      out.write("\n");
      continue;
    }
    out.write(literals.rank_start);
    out.write(format("%4zu. ", rank));
    out.write(literals.file_name_start);
    out.write(name);
    if (name.size() < kFileNameColumns) out.write(std::string(kFileNameColumns - name.size(), ' '));
    out.write(literals.count_start);
    out.write(format("%5u ", static_cast<unsigned>(slot.download_count)));
    out.write(literals.date_start);
    out.write(download_date(when, order));
    out.write(" ");
    out.write(literals.description_start);
    out.write(written_part(line));
    out.write("\n");
  }
}

}  // namespace

std::string time_stamp(const platform::CalendarTime& time) {
  static constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                           "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr",
                                                          "May", "Jun", "Jul", "Aug",
                                                          "Sep", "Oct", "Nov", "Dec"};
  const auto weekday = static_cast<std::size_t>(std::clamp(time.weekday, 0, 6));
  const auto month = static_cast<std::size_t>(std::clamp(time.month, 0, 11));
  return format("%s %s%3d %02d:%02d:%02d %d\n", kWeekdays[weekday], kMonths[month],
                time.day_of_month, time.hour, time.minute, time.second,
                time.year_since_1900 + 1900);
}

std::string download_date(const platform::CalendarTime& time, DateOrder order) {
  const int year = ((time.year_since_1900 % 100) + 100) % 100;
  const int month = time.month + 1;
  return order == DateOrder::MonthFirst
             ? format("%02d/%02d/%02d", month, time.day_of_month, year)
             : format("%02d/%02d/%02d", time.day_of_month, month, year);
}

bool write_bulletin(BulletinStyle style, const BulletinInputs& inputs,
                    const BulletinOutput& output) {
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

  FilebaseRecord record;
  const std::size_t places = std::min<std::size_t>(inputs.entry_count, kRankSlots);
  for (std::size_t k = 0; k < places; ++k) {
    const RankEntry& slot = inputs.table.slots[k];
    if (slot.record_number == kNoRecord) continue;
    // A record the filebase no longer holds whole is passed over: its bytes would be
    // another file's, or none, beside this slot's count.
    if (!inputs.filebase.read_at(slot.record_number, record)) continue;
    write_entry(out, literals, k + 1, slot, record, inputs.settings.date_order);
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

bool write_bulletins(const BulletinInputs& inputs, const BulletinOutput& output) {
  output.console.write(kWritingMessage);
  if (!write_bulletin(BulletinStyle::Plain, inputs, output)) return false;
  if (!write_bulletin(BulletinStyle::Ansi, inputs, output)) return false;
  output.console.write(kSuccessMessage);
  return true;
}

}  // namespace quorlix
