#pragma once
// The BBS of the bulletin tests: ten records whose every field tells on the layout, the
// golden bulletins written of it, and a folder where the program runs on it whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace quorlix::test {

inline constexpr std::string_view kStampLabel = "Bulletin updated: ";

inline const std::string kNulLine(45, '\0');
inline const std::string kName38 = "The Long Distance Callers of Black Sea";
inline const std::string kLongFileName = "A_VERY_LONG_FILE_NAME_THAT_FILLS_ALL_43.ZIP";

// 1994-03-05 17:00:00 UTC, noon in the default zone.
inline constexpr std::uint32_t kMarch5th1994 = 762886800;

// In file order. Ranked by count: records 0, 1, 2, 9, 3, 8, 4, 5, 6; record 7 has no
// downloads. Record 9 comes last so that cutting the file can take it away alone.
inline std::vector<RecordFields> fixture_records() {
  using namespace std::string_literals;
  return {
      {.file_name = "README.TXT",
       .download_count = 65535,
       .last_download_time = 0,
       .description = {"The largest count a download counter can hold",
                       "A continuation line under the entry line", "",
                       "After a blank line, which is dropped"}},
      {.file_name = "BLANKONE.ZIP",
       .download_count = 900,
       .last_download_time = kMarch5th1994,
       .description = {"", "First line blank: spaces on the entry line"}},
      {.file_name = "NULS.ARJ",
       .download_count = 800,
       .last_download_time = kMarch5th1994,
       .description = {"Cut at the NUL\0THIS IS NEVER SHOWN"s, kNulLine,
                       "Under a line of NULs, shown as 33 spaces"}},
      {.file_name = kLongFileName,
       .download_count = 700,
       .last_download_time = kMarch5th1994,
       .description = {kNulLine, "A name of 43 characters moves the line right"}},
      {.file_name = "MARCH94.ZIP",
       .download_count = 600,
       .last_download_time = kMarch5th1994,
       .description = {"Downloaded on 5 March 1994"}},
      {.file_name = "Y2K.ZIP",
       .download_count = 500,
       .last_download_time = 962726400,  // 2000-07-04 16:00:00 UTC, noon daylight time
       .description = {"Downloaded on 4 July 2000, daylight time"}},
      {.file_name = "AFTER2038.ZIP",
       .download_count = 400,
       .last_download_time = 3000000000,  // 2065-01-24 05:20:00 UTC
       .description = {"Downloaded after 2038: 24 January 2065"}},
      {.file_name = "NEVER.DL",
       .download_count = 0,
       .last_download_time = kMarch5th1994,
       .description = {"Never downloaded, never listed"}},
      // Ten blank lines still make an entry line, with a description of spaces.
      {.file_name = "ALLBLANK.ZIP",
       .download_count = 650,
       .last_download_time = kMarch5th1994,
       .description = {}},
      {.file_name = "LASTREC.ZIP",
       .download_count = 750,
       .last_download_time = kMarch5th1994,
       .description = {"The last record of the filebase"}},
  };
}

inline std::string fixture_filebase() {
  std::string filebase;
  for (const RecordFields& fields : fixture_records()) filebase += make_record(fields);
  return filebase;
}

inline std::string golden(const std::string& name) {
  const std::string path = source_folder() + "/tests/golden/" + name;
  if (!file_exists(path)) ADD_FAILURE() << "missing golden file " << path;
  return read_file(path);
}

// Whether `stamp` reads "Www Mmm dd hh:mm:ss yyyy", as asctime() writes it, each field in
// range. Checked by hand: std::regex made this one file take as long to compile as three
// of the others.
inline bool is_time_stamp(std::string_view stamp) {
  constexpr std::string_view kDays = "Sun Mon Tue Wed Thu Fri Sat ";
  constexpr std::string_view kMonths = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";
  const auto named = [&](std::size_t at, std::string_view names) {
    for (std::size_t name = 0; name < names.size(); name += 4) {
      if (stamp.substr(at, 4) == names.substr(name, 4)) return true;
    }
    return false;
  };
  const auto digit = [&](std::size_t at) { return stamp[at] >= '0' && stamp[at] <= '9'; };
  // Two digits at `at` making at most `most`.
  const auto up_to = [&](std::size_t at, int most) {
    return digit(at) && digit(at + 1) && (stamp[at] - '0') * 10 + (stamp[at + 1] - '0') <= most;
  };
  if (stamp.size() != 24 || !named(0, kDays) || !named(4, kMonths)) return false;
  // The day of the month: " 1" to " 9", then 10 to 31.
  const bool day = stamp[8] == ' ' ? digit(9) && stamp[9] != '0' : stamp[8] != '0' && up_to(8, 31);
  return day && stamp[10] == ' ' && up_to(11, 23) && stamp[13] == ':' && up_to(14, 59) &&
         stamp[16] == ':' && up_to(17, 59) && stamp[19] == ' ' && digit(20) && digit(21) &&
         digit(22) && digit(23);
}

// The stamp is the second line of a bulletin: checks its form and blanks it out.
inline ::testing::AssertionResult mask_time_stamp(std::string& bulletin) {
  const std::string line_start = "\r\n" + std::string(18, ' ') + std::string(kStampLabel);
  const std::size_t line_at = bulletin.find("\r\n");
  const std::size_t stamp_at = line_at + line_start.size();
  if (line_at == std::string::npos || bulletin.size() < stamp_at + 28 ||
      bulletin.compare(line_at, line_start.size(), line_start) != 0 ||
      !is_time_stamp(std::string_view(bulletin).substr(stamp_at, 24)) ||
      bulletin.compare(stamp_at + 24, 4, "\r\n\r\n") != 0) {
    return ::testing::AssertionFailure()
           << "no time stamp line in " << escaped(bulletin.substr(0, 200));
  }
  bulletin.replace(stamp_at, 24, 24, '#');
  return ::testing::AssertionSuccess();
}

inline std::string masked_golden(const std::string& name) {
  std::string text = golden(name);
  EXPECT_TRUE(mask_time_stamp(text)) << name;
  return text;
}

// A folder that holds the BBS's files, where the program is run whole.
class BbsFolder {
 public:
  BbsFolder() {
    write_file(dir_.file("KWIX.DAT"), make_config("FILES", kName38, "0"));
    write_file(dir_.file("FILES.DAT"), fixture_filebase());
  }

  const std::string& path() const { return dir_.path(); }
  std::string file(std::string_view name) const { return dir_.file(name); }

  ProcessResult run(ProcessOptions options = {}) const {
    options.working_directory = dir_.path();
    options.environment.emplace("TZ", std::nullopt);
    return run_quorlix({"KWIX.DAT", "12"}, options);
  }

  // A bulletin the run wrote, its stamp checked and masked.
  std::string written(std::string_view name) const {
    std::string text = read_file(dir_.file(name));
    EXPECT_TRUE(mask_time_stamp(text)) << name;
    return text;
  }

  std::vector<std::string> listing() const { return list_directory(dir_.path()); }

 private:
  TempDir dir_;
};

}  // namespace quorlix::test
