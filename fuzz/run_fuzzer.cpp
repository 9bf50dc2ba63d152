// Fuzz target: a whole run on an arbitrary filebase with arbitrary arguments.
//
// The input is an argument part, a NUL, then the filebase's bytes (any length, not
// necessarily whole records). The argument part is split at LF: the entries value first,
// then the exclusion IDs, so "20\nADLT\n" gives the IDs "ADLT" and "". The run's steps
// are made in process, as the program makes them, on files in a scratch folder, with a
// fixed clock. Then:
// - a rejected entries value or ID list must be one that the rules reject;
// - the ranking table must keep its invariants and equal a stable sort of the qualifying
//   records computed straight from the bytes;
// - every entry of the plain bulletin must parse back to its slot's rank and count, with
//   the record's name and description, and nothing else may stand between the rules;
// - the console must show the scan's progress and end in "OK!", and no temporary file
//   may be left behind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/entry_count.h"
#include "app/run.h"
#include "bulletin/bulletin_writer.h"
#include "captured_console.h"
#include "config/bbs_settings.h"
#include "filebase/exclusion_list.h"
#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "filebase/scan.h"
#include "fuzz_support.h"
#include "platform/local_time.h"

namespace {

using quorlix::fuzz::require;

// The description lines close a record: ten of 45 bytes from offset 117, and 117 + 10 * 45 = 567.
// The offsets used below (2, 45, 96, 117) all count from a record's start.
constexpr std::size_t kRecord = 567;
constexpr std::size_t kRuleWidth = 78;
constexpr std::string_view kBbsName = "Fuzz BBS";

// Gives the same time on every call, so that a saved input replays the same way whenever it is
// run.
class FixedClock final : public quorlix::platform::Clock {
 public:
  std::int64_t now() override { return 1'700'000'000; }
};

// For the direct scan, whose progress is not looked at; the progress lines are checked on the
// console of the whole run instead.
class NoProgress final : public quorlix::ScanProgress {
 public:
  void before_record(std::uint64_t /*record_number*/) override {}
};

struct Scratch {
  std::string directory;
  std::string config_path;
  std::string filebase_path;
};

// Written once per process: the configuration names the filebase that each input
// overwrites; dates are month first.
const Scratch& scratch() {
  static const Scratch files = [] {
    Scratch made;
    made.directory = quorlix::fuzz::scratch_directory();
    made.config_path = made.directory + "/KWIX.DAT";
    made.filebase_path = made.directory + "/FILES.DAT";
    require(made.filebase_path.size() <= 58, "scratch path too long for line 41");
    std::string config;
    for (int line = 1; line <= 183; ++line) {
      if (line == 41) {
        config += made.filebase_path;
      } else if (line == 61) {
        config += kBbsName;
      } else if (line == 183) {
        config += "0";
      } else {
        config += "SETTING" + std::to_string(line);
      }
      config += "\r\n";
    }
    quorlix::fuzz::write_whole_file(made.config_path, config);
    return made;
  }();
  return files;
}

// ---- The rules, computed directly ----

std::optional<std::uint16_t> model_entry_count(std::string_view text) {
  // Leading white space, one optional sign, then digits; whatever follows the digits is ignored.
  // So " +20abc" gives 20, while "abc" and "+-5" have no digits where they are expected and give
  // nothing.
  std::size_t at = 0;
  while (at < text.size() &&
         std::string_view(" \t\n\v\f\r").find(text[at]) != std::string_view::npos) {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t first = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  std::string_view digits = text.substr(first, at - first);
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  // Leading zeros are gone by now, so "0020" passes as "20" and "000" is empty and rejected. Five
  // or more remaining digits mean at least 10000, beyond the limit; rejecting them here also keeps
  // std::stoi from throwing on a huge number.
  if (negative || digits.empty() || digits.size() > 4) return std::nullopt;
  const int value = std::stoi(std::string(digits));
  if (value < 1 || value > 5000) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Little-endian: bytes 0x2C 0x01 at offsets 45 and 46 give 300. The casts to unsigned char keep
// bytes from 0x80 up from being sign-extended where char is signed.
std::uint16_t count_of(std::string_view record) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(record[45]) |
                                    static_cast<unsigned char>(record[46]) << 8);
}

// Up to the first NUL of the field, or all of it.
std::string_view up_to_nul(std::string_view field) { return field.substr(0, field.find('\0')); }

std::vector<quorlix::RankEntry> model_ranking(std::string_view filebase, std::uint16_t places,
                                              const std::vector<std::string>& ids) {
  std::vector<quorlix::RankEntry> ranked;
  for (std::size_t r = 0; r < filebase.size() / kRecord; ++r) {
    const std::string_view record = filebase.substr(r * kRecord, kRecord);
    const std::uint16_t count = count_of(record);
    const std::string_view id_code = up_to_nul(record.substr(96, 21));
    const bool excluded = std::find(ids.begin(), ids.end(), id_code) != ids.end();
    if (count > 0 && !excluded) ranked.push_back({static_cast<std::uint32_t>(r), count, {}});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.download_count > b.download_count;
  });
  if (ranked.size() > places) ranked.resize(places);
  return ranked;
}

// ---- Checks ----

void check_table(const quorlix::RankTable& table, std::uint16_t places,
                 const std::vector<quorlix::RankEntry>& expected) {
  // Two passes: the first checks the table's own invariants without the model, so a breach names
  // the broken rule; the second compares it with the model slot by slot.
  std::set<std::uint32_t> seen;
  bool empty_seen = false;
  for (std::size_t k = 0; k < quorlix::kRankSlots; ++k) {
    const quorlix::RankEntry& slot = table.slots[k];
    const bool filled = slot.record_number != quorlix::kNoRecord;
    // The table outlives a single input, so entries of an earlier, longer ranking would show up
    // here if a scan left them in place.
    if (k >= places) {
      require(!filled && slot.download_count == 0, "a slot past entry_count is not empty");
      continue;
    }
    if (!filled) {
      require(slot.download_count == 0, "an empty slot holds a count");
      empty_seen = true;
      continue;
    }
    require(!empty_seen, "a filled slot after an empty one");
    require(slot.download_count >= 1, "a filled slot with count 0");
    require(seen.insert(slot.record_number).second, "a record ranked twice");
    // The slot above is a filled one, because an empty one would already have failed the
    // empty_seen check. Equal counts need rising record numbers.
    if (k > 0) {
      const quorlix::RankEntry& above = table.slots[k - 1];
      require(slot.download_count <= above.download_count, "counts increase down the table");
      require(
          slot.download_count < above.download_count || slot.record_number > above.record_number,
          "a tie out of file order");
    }
  }
  for (std::size_t k = 0; k < places; ++k) {
    const quorlix::RankEntry& slot = table.slots[k];
    if (k < expected.size()) {
      require(slot.record_number == expected[k].record_number &&
                  slot.download_count == expected[k].download_count,
              "table differs from a stable sort of the qualifying records");
    } else {
      require(slot.record_number == quorlix::kNoRecord, "more records ranked than qualify");
    }
  }
}

// Takes the console text apart from the front: banner, progress lines, completion line, ending.
// Each part must follow the last directly, so stray output between them fails too.
void check_console(std::string_view console, std::size_t record_count) {
  constexpr std::string_view kBanner = "\n\rQuorlix - Top Downloaded bulletin generator\n\r\n\r";
  require(console.starts_with(kBanner), "no banner first");
  console.remove_prefix(kBanner.size());
  constexpr std::string_view kProgress = "\rFilebase scan progress: ";
  constexpr std::string_view kCompleted = "\rFilebase scanning completed            \n\r";
  constexpr std::string_view kEnd = "Writing output files... OK!\n\r";
  const std::size_t completed = console.find(kCompleted);
  require(completed != std::string_view::npos, "no completion line");
  // Compared with the whole remainder, so nothing may follow the final line.
  require(console.substr(completed + kCompleted.size()) == kEnd, "the run does not end in OK!");

  // One line before every progress_step-th record, with percentages that never fall and,
  // on a file that did not grow, never pass 100.
  const std::size_t step = std::max<std::size_t>(record_count / 100, 1);
  // Rounded up, as record 0 always gets a line: 250 records give step 2 and 125 lines, 201 give
  // step 2 and 101 lines, and an empty filebase gives none.
  const std::size_t expected_lines = (record_count + step - 1) / step;
  std::size_t lines = 0;
  // Below any real value, so that a first line of 0 percent passes.
  int last_percent = -1;
  std::string_view rest = console.substr(0, completed);
  while (!rest.empty()) {
    require(rest.substr(0, kProgress.size()) == kProgress, "stray bytes among progress lines");
    rest.remove_prefix(kProgress.size());
    const std::size_t percent_sign = rest.find('%');
    require(percent_sign != std::string_view::npos && percent_sign >= 2, "short progress value");
    int percent = 0;
    for (const char digit : rest.substr(0, percent_sign)) {
      require(digit >= '0' && digit <= '9', "progress value not a number");
      percent = percent * 10 + (digit - '0');
    }
    require(percent >= last_percent && percent <= 100, "progress value out of order or range");
    last_percent = percent;
    rest.remove_prefix(percent_sign + 1);
    ++lines;
  }
  require(lines == expected_lines, "wrong number of progress lines");
}

// The file's text with each CR LF read back as LF. Every LF must have come with its CR.
std::string text_mode_read(std::string_view file) {
  std::string text;
  for (const char c : file) {
    if (c == '\n') {
      // Only the CR directly before an LF is dropped. Other CRs stay, so CR CR LF reads back as CR
      // LF and a CR that belongs to the data is kept.
      require(!text.empty() && text.back() == '\r', "an LF without its CR in the bulletin");
      text.back() = '\n';
    } else {
      text.push_back(c);
    }
  }
  return text;
}

// A right-aligned unsigned number of `width` columns at the head of `text`.
unsigned take_number(std::string_view& text, std::size_t width) {
  // Consumes the field from the caller's view, so successive calls walk along the line. Only
  // leading spaces are skipped: "  12" gives 12, while "12  " fails at the first space after the
  // digits.
  require(text.size() >= width, "entry line cut short");
  std::string_view field = text.substr(0, width);
  text.remove_prefix(width);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  require(!field.empty(), "an empty number field");
  unsigned value = 0;
  for (const char digit : field) {
    require(digit >= '0' && digit <= '9', "a number field with a non-digit");
    value = value * 10 + static_cast<unsigned>(digit - '0');
  }
  return value;
}

// Consumes `literal`, or breaches with `what`. When the text is shorter than the literal the
// comparison already fails, so remove_prefix cannot run past the end.
void take_literal(std::string_view& text, std::string_view literal, const char* what) {
  require(text.substr(0, literal.size()) == literal, what);
  text.remove_prefix(literal.size());
}

// Consumes the entries piece by piece in table order, so that anything unexpected fails at its
// place or is left over at the end. The table must have passed check_table first: its record
// numbers are used as offsets into `filebase`.
void check_plain_bulletin(std::string_view file, std::string_view filebase,
                          const quorlix::RankTable& table, std::uint16_t places) {
  const std::string text = text_mode_read(file);
  const std::string rule(kRuleWidth, '\xCD');
  const std::size_t header_rule = text.find(rule + "\n\n");
  require(header_rule != std::string::npos, "no header rule");
  // A missing name gives npos, which is not below header_rule, so absence fails as well as a wrong
  // place.
  require(text.find(kBbsName) < header_rule, "no BBS name in the title");
  const std::size_t entries_start = header_rule + rule.size() + 2;
  // The footer rule is the last rule: the credit line after it holds none.
  const std::size_t footer = text.rfind("\n" + rule + "\n");
  require(footer != std::string::npos && footer >= entries_start, "no footer rule");
  // Starts after the header rule's two LFs and stops before the LF that precedes the footer rule.
  // The last entry keeps its own LF, so an empty line must stand before that rule.
  std::string_view entries = std::string_view(text).substr(entries_start, footer - entries_start);

  for (std::size_t k = 0; k < places; ++k) {
    const quorlix::RankEntry& slot = table.slots[k];
    // check_table has shown that no filled slot follows an empty one, so the first empty slot ends
    // the list.
    if (slot.record_number == quorlix::kNoRecord) break;
    const std::string_view record = filebase.substr(slot.record_number * kRecord, kRecord);
    for (std::size_t line = 0; line < 10; ++line) {
      // The raw 45 bytes, with any NUL still in them. A later line counts as blank only when all
      // 45 are spaces; one that begins with NUL is still expected, as an indent with no text.
      const std::string_view description = record.substr(117 + 45 * line, 45);
      // Every ranked file has exactly one entry line, whatever its first line holds;
      // only later blank lines are left out.
      if (line > 0 && description.find_first_not_of(' ') == std::string_view::npos) continue;
      if (line == 0) {
        require(take_number(entries, 4) == k + 1, "entry line with a wrong rank number");
        take_literal(entries, ". ", "no '. ' after the rank");
        // The name field runs from offset 2 up to the count at 45. Short names are padded to 12
        // columns; longer ones are expected in full and push the rest of the line to the right.
        std::string name(up_to_nul(record.substr(2, 43)));
        if (name.size() < 12) name.resize(12, ' ');
        take_literal(entries, name, "entry line without its file name");
        require(take_number(entries, 5) == slot.download_count, "entry line with a wrong count");
        take_literal(entries, " ", "no space after the count");
        require(entries.size() >= 9, "entry line without its date");
        const std::string_view date = entries.substr(0, 8);
        // These are the digit positions of a date such as 11/14/23; positions 2 and 5 hold the
        // slashes. Only the form and the ranges are checked, not that the date is the one in the
        // record.
        for (const std::size_t i : {0U, 1U, 3U, 4U, 6U, 7U}) {
          require(date[i] >= '0' && date[i] <= '9', "a date with a non-digit");
        }
        require(date[2] == '/' && date[5] == '/', "a date without its slashes");
        const int month = (date[0] - '0') * 10 + (date[1] - '0');
        const int day = (date[3] - '0') * 10 + (date[4] - '0');
        require(month >= 1 && month <= 12 && day >= 1 && day <= 31, "a date out of range");
        entries.remove_prefix(8);
        take_literal(entries, " ", "no space after the date");
      } else {
        // 33 is the width before the description on an entry line: rank 4, ". " 2, name 12, count
        // 5, space 1, date 8, space 1. The indent stays the same under a longer name.
        take_literal(entries, std::string(33, ' '), "continuation line not indented by 33");
      }
      take_literal(entries, up_to_nul(description), "description line not as stored");
      take_literal(entries, "\n", "description line without its line end");
    }
  }
  require(entries.empty(), "bytes in the bulletin that belong to no ranked file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scratch& files = scratch();
  const std::string_view input = quorlix::fuzz::as_chars({data, size});
  const std::size_t split = input.find('\0');
  const std::string_view argument_part = input.substr(0, split);
  const std::string_view filebase_bytes =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  std::vector<std::string> argument_storage;
  for (std::size_t from = 0;;) {
    const std::size_t end = argument_part.find('\n', from);
    argument_storage.emplace_back(argument_part.substr(from, end - from));
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  const std::vector<std::string_view> ids(argument_storage.begin() + 1, argument_storage.end());

  quorlix::fuzz::write_whole_file(files.filebase_path, filebase_bytes);

  quorlix::SettingsError settings_error;
  const std::optional<quorlix::BbsSettings> settings =
      quorlix::read_bbs_settings(files.config_path, settings_error);
  require(settings.has_value(), "configuration not read");
  require(settings->filebase_path == files.filebase_path && settings->bbs_name == kBbsName &&
              settings->date_order == quorlix::DateOrder::MonthFirst,
          "configuration read wrongly");
  // The run's state, as the program keeps it, in static storage; its filebase serves the
  // scan checked here first.
  static quorlix::RunState state;
  quorlix::Filebase& filebase = state.filebase;
  quorlix::FilebaseOpenError open_error;
  require(filebase.open(settings->filebase_path, open_error), "filebase not opened");
  require(filebase.record_count() == filebase_bytes.size() / kRecord, "wrong record count");

  const std::optional<quorlix::EntryCount> entry_count =
      quorlix::parse_entry_count(argument_storage[0]);
  require((entry_count ? std::optional<std::uint16_t>(entry_count->value) : std::nullopt) ==
              model_entry_count(argument_storage[0]),
          "entries value judged wrongly");
  if (!entry_count) return 0;

  quorlix::ExclusionList exclusions;
  const bool ids_taken = quorlix::fill_exclusion_list(ids, exclusions);
  const bool ids_valid =
      ids.size() <= 20 &&
      std::all_of(ids.begin(), ids.end(), [](std::string_view id) { return id.size() <= 4; });
  require(ids_taken == ids_valid, "exclusion IDs judged wrongly");
  if (!ids_taken) return 0;
  require(exclusions.count == ids.size(), "exclusion list count wrong");
  std::vector<std::string> upper_ids;
  for (const std::string_view id : ids) {
    std::string upper(id);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    upper_ids.push_back(upper);
  }

  static quorlix::RankTable table;
  NoProgress progress;
  const quorlix::ScanResult scan = quorlix::scan_filebase(filebase, entry_count->value, exclusions,
                                                          state.ranking, table, progress);
  require(scan.outcome == quorlix::ScanResult::Outcome::Completed, "scan not completed");
  check_table(table, entry_count->value,
              model_ranking(filebase_bytes, entry_count->value, upper_ids));
  filebase.close();

  // The whole run on the same files: its console, its bulletins and nothing else.
  std::vector<std::string_view> arguments{files.config_path, argument_storage[0]};
  arguments.insert(arguments.end(), ids.begin(), ids.end());
  quorlix::test::CapturedConsole console;
  quorlix::test::CapturedConsole errors;
  FixedClock clock;
  const quorlix::platform::LocalTime local_time = quorlix::platform::LocalTime::from_environment();
  const quorlix::RunEnvironment environment{console,    errors, clock,
                                            local_time, state,  files.directory};
  require(quorlix::run(arguments, environment) == 0, "bulletins not written");
  require(errors.captured().empty() ||
              (entry_count->text_ignored && errors.captured().starts_with("quorlix: warning: ") &&
               errors.captured().find('\n') + 1 == errors.captured().size()),
          "standard error holds more than the entries warning");
  check_console(console.captured(), filebase_bytes.size() / kRecord);
  check_plain_bulletin(quorlix::fuzz::read_whole_file(files.directory + "/Pelmos"), filebase_bytes,
                       table, entry_count->value);
  require(!quorlix::fuzz::read_whole_file(files.directory + "/PelmosG").empty(),
          "empty colour bulletin");
  require(quorlix::fuzz::list_names(files.directory) == "FILES.DAT\nKWIX.DAT\nPelmos\nPelmosG\n",
          "files left behind in the output folder");
  return 0;
}
