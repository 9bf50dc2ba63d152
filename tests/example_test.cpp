// The example BBS: the generator reproduces the committed files, they read as the README
// says, the example run works on them, and the committed plain bulletin is current.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/bbs_settings.h"
#include "example_bbs.h"
#include "filebase/record.h"
#include "rules/xxh64.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

using example::kExampleBbsRecordCount;
using example::kExampleBbsSeed;

const std::string kExampleFolder = source_folder() + "/examples/bbs";
const std::string kRegenerate = "regenerate it: build/tools/make_example_bbs " +
                                std::to_string(kExampleBbsSeed) + " examples/bbs";

std::string committed(std::string_view name) {
  return read_file(kExampleFolder + "/" + std::string(name));
}

std::vector<FilebaseRecord> records_of(std::string_view filebase) {
  std::vector<FilebaseRecord> records(filebase.size() / kRecordSize);
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::memcpy(records[i].bytes.data(), filebase.data() + i * kRecordSize, kRecordSize);
  }
  return records;
}

std::vector<std::string> lines_of(std::string_view text, std::string_view line_end) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find(line_end);
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + line_end.size());
  }
  return lines;
}

bool is_dos_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 8 || name.size() - dot - 1 > 3 ||
      name.size() - dot - 1 == 0) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == '.' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

TEST(ExampleBbsTest, GeneratorReproducesTheCommittedFiles) {
  EXPECT_TRUE(
      SameBytes(example::make_example_config(kExampleBbsSeed), committed(example::kConfigFileName)))
      << kRegenerate;
  EXPECT_TRUE(SameBytes(example::make_example_filebase(kExampleBbsSeed, kExampleBbsRecordCount),
                        committed(example::kFilebaseFileName)))
      << kRegenerate;
}

// Into a folder that exists and into one that does not yet, parents and all.
TEST(ExampleBbsTest, ToolWritesTheCommittedFilesFromTheSeed) {
  const TempDir work;
  for (const std::string& folder : {work.path(), work.file("big/bbs")}) {
    SCOPED_TRACE(folder);
    const ProcessResult result = run_command(built_program_command(
        {make_example_bbs_program(), std::to_string(kExampleBbsSeed), folder}));
    ASSERT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(list_directory(folder),
              (std::vector<std::string>{std::string(example::kFilebaseFileName),
                                        std::string(example::kConfigFileName)}));
    EXPECT_TRUE(SameBytes(committed(example::kConfigFileName),
                          read_file(folder + "/" + std::string(example::kConfigFileName))));
    EXPECT_TRUE(SameBytes(committed(example::kFilebaseFileName),
                          read_file(folder + "/" + std::string(example::kFilebaseFileName))));
    std::filesystem::remove(folder + "/" + std::string(example::kConfigFileName));
    std::filesystem::remove(folder + "/" + std::string(example::kFilebaseFileName));
  }
}

// A later day's filebase, the option before or after the others.
TEST(ExampleBbsTest, ToolWritesALaterDay) {
  const std::string seed = std::to_string(kExampleBbsSeed);
  const TempDir work;
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    unsigned day;
  } const cases[] = {
      {"day 2 last", {seed, work.path(), "--day=2"}, 2},
      {"day 2 first, records given", {"--day=2", seed, work.path(), "150"}, 2},
      {"day 1 given", {seed, work.path(), "--day=1"}, 1},
      {"the last day", {seed, work.path(), "--day=366"}, 366},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {make_example_bbs_program()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult result = run_command(built_program_command(argv));
    ASSERT_EQ(result.exit_status, 0) << result.output;
    EXPECT_TRUE(SameBytes(committed(example::kConfigFileName),
                          read_file(work.file(example::kConfigFileName))));
    EXPECT_TRUE(
        SameBytes(example::make_example_filebase(kExampleBbsSeed, kExampleBbsRecordCount, c.day),
                  read_file(work.file(example::kFilebaseFileName))));
  }
}

TEST(ExampleBbsTest, ToolRefusesBadArguments) {
  const TempDir folder;
  // A folder cannot be made under a file, even by root.
  const TempDir elsewhere;
  write_file(elsewhere.file("plain"), "x");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exit_status;
  } const cases[] = {
      {"no arguments", {}, 2},
      {"seed not a number", {"12x", folder.path()}, 2},
      {"record count not a number", {"1", folder.path(), "-5"}, 2},
      {"day 0", {"1", folder.path(), "--day=0"}, 2},
      {"day past the last", {"1", folder.path(), "--day=367"}, 2},
      {"day not a number", {"1", folder.path(), "--day=2x"}, 2},
      {"day empty", {"1", folder.path(), "--day="}, 2},
      {"only a day", {"--day=2"}, 2},
      {"folder under a file", {"1", elsewhere.file("plain/bbs")}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {make_example_bbs_program()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult result = run_command(built_program_command(argv));
    EXPECT_EQ(result.exit_status, c.exit_status) << result.output;
    EXPECT_FALSE(result.output.empty());
  }
  EXPECT_TRUE(list_directory(folder.path()).empty());
}

// The program reads the configuration by line position, so a line too long for its read
// would shift every later line; the generator must keep every seed's lines short.
TEST(ExampleBbsTest, ConfigurationGivesTheSettingsForEverySeed) {
  for (const std::uint64_t seed :
       {std::uint64_t{0}, std::uint64_t{1}, kExampleBbsSeed, std::uint64_t{0xFFFFFFFFFFFFFFFF}}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string config = example::make_example_config(seed);
    ASSERT_TRUE(config.ends_with("\r\n"));
    const std::vector<std::string> lines = lines_of(config, "\r\n");
    EXPECT_GE(lines.size(), 183u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // What each read takes before the line end: 58 for the filebase, 38 for the name.
      const std::size_t longest = i == 40 ? 58 : i == 60 ? 38 : 78;
      EXPECT_LE(lines[i].size(), longest) << "line " << i + 1 << ": " << lines[i];
      EXPECT_EQ(lines[i].find_first_of("\r\n\x1a"), std::string::npos) << "line " << i + 1;
    }
    EXPECT_EQ(lines[40], "FILES");
    EXPECT_EQ(lines[60], example::example_bbs_name(seed));
    EXPECT_FALSE(lines[60].empty());
    EXPECT_EQ(lines[182], "0");

    const TempDir folder;
    write_file(folder.file("KWIX.DAT"), config);
    SettingsError error;
    const std::optional<BbsSettings> settings = read_bbs_settings(folder.file("KWIX.DAT"), error);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->filebase_path, "FILES.DAT");
    EXPECT_EQ(settings->bbs_name, example::example_bbs_name(seed));
    EXPECT_EQ(settings->date_order, DateOrder::MonthFirst);
  }
}

// What the README promises of the example: lifelike names and descriptions, a heavy tail
// of downloads with ties and zeros, dates over several years, and adult files popular
// enough that excluding them changes the bulletin.
TEST(ExampleBbsTest, FilebaseLooksLikeARealOne) {
  const std::string filebase = committed(example::kFilebaseFileName);
  ASSERT_EQ(filebase.size(), std::size_t{kExampleBbsRecordCount} * kRecordSize);
  const std::vector<FilebaseRecord> records = records_of(filebase);

  std::set<std::string> names;
  std::vector<std::uint16_t> counts;
  std::set<int> years;
  std::size_t blank_first_lines = 0;
  for (const FilebaseRecord& record : records) {
    const std::string name(record.file_name());
    SCOPED_TRACE(name);
    EXPECT_TRUE(is_dos_name(name));
    names.insert(name);
    EXPECT_LE(record.id_code().size(), 4u);
    counts.push_back(record.download_count());
    std::size_t text_lines = 0;
    for (std::size_t i = 0; i < kDescriptionLineCount; ++i) {
      const std::string_view line = record.description_line(i);
      EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) {
        return c >= ' ' && c <= '~';
      })) << line;
      if (line.find_first_not_of(' ') != std::string_view::npos) ++text_lines;
    }
    EXPECT_GE(text_lines, 1u);
    if (record.description_line(0).find_first_not_of(' ') == std::string_view::npos) {
      ++blank_first_lines;
    }
    if (record.download_count() > 0) {
      const std::uint32_t time = record.last_download_time();
      EXPECT_GE(time, 662688000u);  // 1991-01-01
      EXPECT_LT(time, 883612800u);  // 1998-01-01
      years.insert(static_cast<int>((time - 662688000u) / 31557600u));
    }
  }
  EXPECT_EQ(names.size(), records.size()) << "file names repeat";
  EXPECT_GE(blank_first_lines, 1u);
  EXPECT_GE(years.size(), 5u);

  std::vector<std::uint16_t> sorted = counts;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  EXPECT_GT(std::count(counts.begin(), counts.end(), 0), 2);
  EXPECT_GE(sorted.front(), 20 * sorted[sorted.size() / 2]) << "no heavy tail";
  EXPECT_NE(std::adjacent_find(sorted.begin(), sorted.end(),
                               [](std::uint16_t a, std::uint16_t b) { return a == b && a > 0; }),
            sorted.end())
      << "no tie";

  std::uint16_t best_adult = 0;
  for (const FilebaseRecord& record : records) {
    if (record.id_code() == example::kAdultIdCode) {
      best_adult = std::max(best_adult, record.download_count());
    }
  }
  EXPECT_GE(best_adult, sorted[2]) << "no adult file among the three most downloaded";
}

TEST(ExampleBbsTest, SameSeedSameFilesOtherSeedOtherFiles) {
  EXPECT_EQ(example::make_example_filebase(7, 500), example::make_example_filebase(7, 500));
  EXPECT_NE(example::make_example_filebase(7, 500), example::make_example_filebase(8, 500));
  EXPECT_NE(example::make_example_config(7), example::make_example_config(8));
  // A benchmark-sized filebase comes out whole, past the point where names run out.
  const std::string large = example::make_example_filebase(3, 20000);
  ASSERT_EQ(large.size(), 20000 * kRecordSize);
  const std::vector<FilebaseRecord> records = records_of(large);
  EXPECT_TRUE(is_dos_name(std::string(records.back().file_name())));
}

std::uint16_t count_of(const FilebaseRecord& record) { return record.download_count(); }

// A record's bytes with its count and its last download time blanked out.
std::string without_count_and_date(const FilebaseRecord& record) {
  std::string bytes(record.bytes.begin(), record.bytes.end());
  bytes.replace(kDownloadCountOffset, 2, 2, '\0');
  bytes.replace(kLastDownloadTimeOffset, 4, 4, '\0');
  return bytes;
}

// Each day after the first adds that day's downloads to the same files and changes
// nothing else: a count never goes down, and a file downloaded that day has its last
// download within the day. Checked from day to day, for the example and for a filebase
// large enough that names repeat.
TEST(ExampleBbsTest, LaterDaysOnlyAddTheDaysDownloads) {
  struct Case {
    std::uint64_t seed;
    std::uint32_t record_count;
  } const cases[] = {{kExampleBbsSeed, kExampleBbsRecordCount}, {3, 20000}};
  for (const Case& c : cases) {
    std::string before = example::make_example_filebase(c.seed, c.record_count);
    for (unsigned day = 2; day <= 4; ++day) {
      SCOPED_TRACE("seed " + std::to_string(c.seed) + ", day " + std::to_string(day));
      const std::string after = example::make_example_filebase(c.seed, c.record_count, day);
      ASSERT_EQ(after.size(), before.size());
      const std::vector<FilebaseRecord> old_records = records_of(before);
      const std::vector<FilebaseRecord> new_records = records_of(after);
      const std::uint64_t day_end =
          example::kFirstDaySnapshotTime + (day - 1) * example::kSecondsPerDay;
      std::size_t downloaded = 0;
      for (std::size_t i = 0; i < new_records.size(); ++i) {
        const FilebaseRecord& was = old_records[i];
        const FilebaseRecord& is = new_records[i];
        ASSERT_GE(count_of(is), count_of(was)) << "record " << i;
        if (count_of(is) == count_of(was)) {
          ASSERT_EQ(was.bytes, is.bytes) << "record " << i;
          continue;
        }
        ++downloaded;
        ASSERT_GT(is.last_download_time(), day_end - example::kSecondsPerDay) << "record " << i;
        ASSERT_LE(is.last_download_time(), day_end) << "record " << i;
        ASSERT_EQ(without_count_and_date(is), without_count_and_date(was)) << "record " << i;
      }
      EXPECT_GT(downloaded, new_records.size() / 20);
      before = after;
    }
  }
}

// What the README's window bulletin shows: the next day's downloads fill its twenty
// places, and the three files downloaded most that day are none of the twenty most
// downloaded of all time.
TEST(ExampleBbsTest, NextDayRanksOtherFilesFirst) {
  const std::vector<FilebaseRecord> first = records_of(committed(example::kFilebaseFileName));
  const std::vector<FilebaseRecord> next =
      records_of(example::make_example_filebase(kExampleBbsSeed, kExampleBbsRecordCount, 2));
  struct Ranked {
    std::size_t record;
    int count;
  };
  std::vector<Ranked> all_time;
  std::vector<Ranked> that_day;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i].id_code() == example::kAdultIdCode) continue;
    all_time.push_back({i, count_of(first[i])});
    that_day.push_back({i, count_of(next[i]) - count_of(first[i])});
  }
  const auto by_count = [](const Ranked& a, const Ranked& b) { return a.count > b.count; };
  std::stable_sort(all_time.begin(), all_time.end(), by_count);
  std::stable_sort(that_day.begin(), that_day.end(), by_count);
  ASSERT_GT(that_day[19].count, 0) << "fewer than twenty files downloaded on the next day";
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(std::string(first[that_day[k].record].file_name()));
    for (std::size_t top = 0; top < 20; ++top) {
      EXPECT_NE(that_day[k].record, all_time[top].record) << "all-time place " << top + 1;
    }
  }
}

// The next day's filebase has no committed copy; its digest, as an x86-64 build made it,
// stands in for one, so that every host's build must give the same bytes.
TEST(ExampleBbsTest, NextDayIsTheSameOnEveryHost) {
  const std::string filebase =
      example::make_example_filebase(kExampleBbsSeed, kExampleBbsRecordCount, 2);
  EXPECT_EQ(xxh64(filebase), 0xD50CDCF0E0C9FE22ULL)
      << "the next day's filebase changed; if on purpose, put this digest in "
         "the test and run tools/render_bulletin.sh";
}

// The example run in a copy of the example's folder, as the README's command does it.
class ExampleRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string_view name : {example::kConfigFileName, example::kFilebaseFileName}) {
      write_file(folder_.file(name), committed(name));
    }
    result_ = run_quorlix({"KWIX.DAT", "20", "ADLT"}, {.working_directory = folder_.path(),
                                                       .environment = {{"TZ", std::nullopt}}});
  }

  TempDir folder_;
  ProcessResult result_;
};

TEST_F(ExampleRunTest, ListsTwentyFilesWithoutTheAdultArea) {
  ASSERT_TRUE(RanWhole(result_));
  const std::string plain = read_file(folder_.file("Pelmos"));
  const std::string colour = read_file(folder_.file("PelmosG"));
  EXPECT_NE(plain.find("  20. "), std::string::npos);
  EXPECT_EQ(plain.find("  21. "), std::string::npos);
  EXPECT_NE(colour.find("\x1b[32m  20. "), std::string::npos);
  EXPECT_NE(plain.find(example::example_bbs_name(kExampleBbsSeed) + " Top Downloaded bulletin"),
            std::string::npos);
  for (const FilebaseRecord& record : records_of(committed(example::kFilebaseFileName))) {
    if (record.id_code() != example::kAdultIdCode) continue;
    const std::string name(record.file_name());
    EXPECT_EQ(plain.find(name), std::string::npos) << name;
    EXPECT_EQ(colour.find(name), std::string::npos) << name;
  }
}

// Every file the example ranks has its entry line, in rank order and numbered without a
// gap, also the files whose first description line is blank: their later lines must not
// read as part of the file listed above them.
TEST(ExampleRunEveryFileTest, EveryRankedFileHasItsEntryLine) {
  const TempDir folder;
  for (const std::string_view name : {example::kConfigFileName, example::kFilebaseFileName}) {
    write_file(folder.file(name), committed(name));
  }
  const ProcessResult result =
      run_quorlix({"KWIX.DAT", "5000", "ADLT"},
                  {.working_directory = folder.path(), .environment = {{"TZ", std::nullopt}}});
  ASSERT_EQ(result.exit_status, 0) << escaped(result.output);

  std::vector<FilebaseRecord> ranked;
  for (const FilebaseRecord& record : records_of(committed(example::kFilebaseFileName))) {
    if (record.download_count() > 0 && record.id_code() != example::kAdultIdCode) {
      ranked.push_back(record);
    }
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.download_count() > b.download_count();
  });
  const auto blank_first_line = [](const FilebaseRecord& record) {
    return record.description_line(0).find_first_not_of(' ') == std::string_view::npos;
  };
  ASSERT_TRUE(std::any_of(ranked.begin(), ranked.end(), blank_first_line))
      << "the example no longer ranks a file whose first description line is blank";

  std::vector<std::string> entry_lines;
  for (const std::string& line : lines_of(read_file(folder.file("Pelmos")), "\r\n")) {
    if (line.size() > 6 && line.substr(4, 2) == ". " &&
        std::isdigit(static_cast<unsigned char>(line[3]))) {
      entry_lines.push_back(line);
    }
  }
  ASSERT_EQ(entry_lines.size(), ranked.size());
  for (std::size_t k = 0; k < ranked.size(); ++k) {
    char head[32];
    std::snprintf(head, sizeof head, "%4zu. ", k + 1);
    const std::string name(ranked[k].file_name());
    EXPECT_EQ(entry_lines[k].substr(0, 6 + name.size()), head + name);
    if (blank_first_line(ranked[k])) {
      EXPECT_TRUE(entry_lines[k].ends_with(std::string(46, ' '))) << entry_lines[k];
    }
  }
}

// The bulletin as code page 437 text read on a UTF-8 terminal: the only byte above 0x7F
// the example's bulletin holds is the rule, 0xCD, which is U+2550.
std::string cp437_to_utf8(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == '\xCD') {
      text += "\xE2\x95\x90";
    } else {
      EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "add this byte to the conversion";
      text += c;
    }
  }
  return text;
}

TEST_F(ExampleRunTest, CommittedPlainBulletinIsCurrent) {
  ASSERT_EQ(result_.exit_status, 0) << escaped(result_.output);
  const std::string current = cp437_to_utf8(read_file(folder_.file("Pelmos")));
  const std::string shown = read_file(source_folder() + "/docs/pelmos.txt");
  EXPECT_TRUE(SameBytes(without_time_stamp(current), without_time_stamp(shown)))
      << "docs/pelmos.txt no longer shows what the example run writes: run "
         "tools/render_bulletin.sh to regenerate it and the picture";

  // The README shows the same text without the CRs, between its two markers.
  std::string without_crs = shown;
  std::erase(without_crs, '\r');
  const std::string readme = read_file(source_folder() + "/README.md");
  const std::string opening = "```text\n";
  const std::size_t begin = readme.find(opening, readme.find("<!-- pelmos.txt begin"));
  const std::size_t end = readme.find("```\n<!-- pelmos.txt end");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_TRUE(
      SameBytes(without_crs, readme.substr(begin + opening.size(), end - begin - opening.size())))
      << "README.md's copy of docs/pelmos.txt is out of date: run tools/render_bulletin.sh";
}

}  // namespace
}  // namespace quorlix::test
