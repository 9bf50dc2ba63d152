#include <functional>
#include <string>
#include <vector>

#include "config/bbs_settings.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

// Serves `bytes` in pieces of `piece` bytes, to show that where the input happens to be
// split does not matter.
TextModeReader::Source memory_source(std::string bytes, std::size_t piece = 7) {
  auto offset = std::make_shared<std::size_t>(0);
  return [bytes = std::move(bytes), offset, piece](std::span<char> chunk) {
    std::size_t stored = 0;
    while (stored < chunk.size() && *offset < bytes.size()) {
      const std::size_t n = std::min({chunk.size() - stored, bytes.size() - *offset, piece});
      std::copy_n(bytes.data() + *offset, n, chunk.data() + stored);
      stored += n;
      *offset += n;
    }
    return platform::ReadResult{stored == chunk.size() ? platform::ReadResult::Outcome::Complete
                                                       : platform::ReadResult::Outcome::End,
                                stored,
                                {}};
  };
}

BbsSettings parse(const std::string& bytes, std::size_t piece = 7) {
  TextModeReader reader(memory_source(bytes, piece));
  return parse_bbs_settings(reader);
}

// `count` lines "L<n>" with the given line end, numbered from `first`.
std::string filler(int first, int count, std::string_view line_end = "\n") {
  std::string text;
  for (int line = first; line < first + count; ++line) {
    text += "L" + std::to_string(line);
    text += line_end;
  }
  return text;
}

struct ConfigCase {
  const char* name;
  std::string bytes;
  std::string filebase_path;
  std::string bbs_name;
  DateOrder date_order;
};

std::vector<ConfigCase> config_cases() {
  const std::string before41 = filler(1, 40);
  const std::string between = filler(42, 19);
  const std::string after61 = filler(62, 121);
  auto config = [&](const std::string& line41, const std::string& line61,
                    const std::string& line183) {
    return before41 + line41 + "\n" + between + line61 + "\n" + after61 + line183 + "\n";
  };
  const std::string long_name(50, 'N');
  const std::string path58 = "C:\\" + std::string(51, 'D') + ".DAT";  // 58 characters
  return {
      {"lf line ends", config("C:\\BBS\\FILES", "The Cellar", "0"), "C:\\BBS\\FILES.DAT",
       "The Cellar", DateOrder::MonthFirst},
      {"cr lf line ends", make_config("C:\\BBS\\FILES", "The Cellar", "0", "\r\n"),
       "C:\\BBS\\FILES.DAT", "The Cellar", DateOrder::MonthFirst},
      {"suffix kept", config("C:\\BBS\\FILES.DAT", "X", "1"), "C:\\BBS\\FILES.DAT", "X",
       DateOrder::DayFirst},
      {"lower-case suffix is not the suffix", config("c:\\bbs\\files.dat", "X", "1"),
       "c:\\bbs\\files.dat.DAT", "X", DateOrder::DayFirst},
      {"suffix inside a folder name", config("C:\\A.DATA\\FILES", "X", "1"), "C:\\A.DATA\\FILES",
       "X", DateOrder::DayFirst},
      {"spaces stay", config("  FILES ", " Name ", "0"), "  FILES .DAT", " Name ",
       DateOrder::MonthFirst},
      {"empty line 41", config("", "X", "0"), ".DAT", "X", DateOrder::MonthFirst},
      {"date line starts with a space", config("F", "X", " 0"), "F.DAT", "X", DateOrder::DayFirst},
      {"date line letter", config("F", "X", "M"), "F.DAT", "X", DateOrder::DayFirst},
      {"empty date line", config("F", "X", ""), "F.DAT", "X", DateOrder::DayFirst},
      {"fewer than 41 lines", filler(1, 30), ".DAT", "", DateOrder::DayFirst},
      {"41 to 60 lines", before41 + "PATH\n" + filler(42, 5), "PATH.DAT", "", DateOrder::DayFirst},
      {"empty file", "", ".DAT", "", DateOrder::DayFirst},
      // A file that ends early: the date order comes from the last line read into the
      // scratch buffer.
      {"ends early with a zero line", before41 + "P\n" + filler(42, 19) + "N\n" + "0 last\n",
       "P.DAT", "N", DateOrder::MonthFirst},
      {"ends after line 61", before41 + "P\n" + filler(42, 18) + "0x\n" + "N\n", "P.DAT", "N",
       DateOrder::MonthFirst},
      // Line 61 of 38 characters is whole; one of 50 gives its first 38 and the rest
      // takes read 62, so read 183 takes line 182.
      {"name of 38", config("P", std::string(38, 'N'), "0"), "P.DAT", std::string(38, 'N'),
       DateOrder::MonthFirst},
      {"name of 50 shifts later reads",
       before41 + "P\n" + between + long_name + "\n" + filler(62, 120) + "0\n" + "1\n", "P.DAT",
       std::string(38, 'N'), DateOrder::MonthFirst},
      // A long scratch line takes two reads, so read 41 takes the rest of line 40 and
      // every later read the line before its number.
      {"long scratch line shifts the path",
       filler(1, 39) + std::string(100, 'S') + "\n" + "SHIFTED\n" + "P\n" + between + "N\n" +
           after61 + "0\n",
       std::string(21, 'S') + ".DAT", "L59", DateOrder::DayFirst},
      // 58 characters holding the suffix: the path is those 58 (the last removed) and
      // the rest of the line goes to read 42, which shifts the name and date reads too.
      {"path of 58 with suffix", config(path58 + "REST", "N", "0"), path58, "L60",
       DateOrder::DayFirst},
      // A path that needs more than the field once ".DAT" is appended is not cut.
      {"path longer than the field is kept whole", config(std::string(70, 'p'), "N", "0"),
       std::string(58, 'p') + ".DAT", "L60", DateOrder::DayFirst},
      {"last line without line end", before41 + "PATH", "PAT.DAT", "", DateOrder::DayFirst},
      {"name as last line without line end", before41 + "P\n" + between + "NAME", "P.DAT", "NAM",
       DateOrder::DayFirst},
      // ^Z ends a read like the end of the file; the next read goes on after it.
      {"control-z after the last line", config("F", "N", "0") + "\x1a" + "junk\n", "F.DAT", "N",
       DateOrder::MonthFirst},
      {"control-z inside line 41", before41 + "AB\x1a" + "CD\n" + between + "N\n", "A.DAT", "L60",
       DateOrder::DayFirst},
      // A read that stores nothing leaves its buffer as it was: the path stays empty.
      {"control-z alone stores nothing", before41 + "\x1a" + "PATH\n" + filler(42, 19) + "N\n",
       ".DAT", "L60", DateOrder::DayFirst},
      {"cr is dropped anywhere", config("C:\\B\rB\\F", "N\r\r", "\r0"), "C:\\BB\\F.DAT", "N",
       DateOrder::MonthFirst},
      {"nul ends the text of a field",
       config(std::string("AB\0CD", 5), std::string("NA\0ME", 5), "0"), "A.DAT", "N",
       DateOrder::MonthFirst},
  };
}

TEST(ConfigTest, ReadsTheThreeLinesByPosition) {
  for (const ConfigCase& c : config_cases()) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const BbsSettings settings = parse(c.bytes, piece);
      EXPECT_EQ(escaped(settings.filebase_path), escaped(c.filebase_path));
      EXPECT_EQ(escaped(settings.bbs_name), escaped(c.bbs_name));
      EXPECT_EQ(settings.date_order, c.date_order);
    }
  }
}

TEST(ConfigTest, CrLfAndLfGiveTheSameSettings) {
  const BbsSettings crlf = parse(make_config("C:\\BBS\\FILES", "Name", "0", "\r\n"));
  const BbsSettings lf = parse(make_config("C:\\BBS\\FILES", "Name", "0", "\n"));
  EXPECT_EQ(crlf.filebase_path, lf.filebase_path);
  EXPECT_EQ(crlf.bbs_name, lf.bbs_name);
  EXPECT_EQ(crlf.date_order, lf.date_order);
}

class ConfigFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(ConfigFileTest, ReadsAFile) {
  write_file(dir_.file("KWIX.DAT"), make_config("FILES", "The Cellar", "0"));
  SettingsError error;
  const std::optional<BbsSettings> settings = read_bbs_settings(dir_.file("KWIX.DAT"), error);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->filebase_path, "FILES.DAT");
  EXPECT_EQ(settings->bbs_name, "The Cellar");
  EXPECT_EQ(settings->date_order, DateOrder::MonthFirst);
}

TEST_F(ConfigFileTest, MissingFileOrFolderCannotBeOpenedAndSaysWhy) {
  struct Case {
    std::string path;
    SettingsError::Reason reason;
  };
  const Case cases[] = {{dir_.file("absent"), SettingsError::Reason::System},
                        {dir_.path(), SettingsError::Reason::Folder},
                        {"", SettingsError::Reason::System}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SettingsError error;
    EXPECT_FALSE(read_bbs_settings(c.path, error));
    EXPECT_EQ(error.reason, c.reason);
  }
}

}  // namespace
}  // namespace quorlix::test
