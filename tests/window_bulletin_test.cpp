// The window bulletins over a fortnight of nightly runs, each on its own day: files
// downloaded every day, a pack on day 5, a count reset on day 8, new files on day 9. Each
// day's PelmosW must list exactly what a computation of its own, over the same days'
// counts, gives: the files by their downloads since the day the window counts from.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "history/local_day.h"
#include "platform/local_time.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

constexpr int kDays = 14;
constexpr unsigned kWindowDays = 7;
constexpr std::uint16_t kEntries = 20;

// One file of the board, known to the test by a number of its own.
struct BoardFile {
  int id;
  std::string name;
  std::string area;
  std::uint16_t count;
};

// The board as the BBS keeps it, in its filebase's order, day after day.
class Board {
 public:
  explicit Board(std::size_t files) : random_(20261224) {
    for (std::size_t i = 0; i < files; ++i) {
      // Two files of one name in two areas, far apart.
      const std::string name = i == 3 || i == files - 3 ? "README.TXT" : name_of(i);
      files_.push_back({next_id_++, name, i % 9 == 0 ? "ADLT" : "GEN", count(0, 400)});
    }
  }

  // A day's downloads: most files a few, some none, one a lot.
  void download() {
    for (BoardFile& file : files_) {
      const std::uint16_t more = random_() % 5 == 0 ? count(0, 30) : 0;
      file.count = static_cast<std::uint16_t>(std::min(65535, file.count + more));
    }
    BoardFile& busy = files_[random_() % files_.size()];
    busy.count = static_cast<std::uint16_t>(std::min(65535, busy.count + 500));
  }
  // Files removed, and those after them moved down.
  void pack(std::size_t first, std::size_t removed) {
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(first),
                 files_.begin() + static_cast<std::ptrdiff_t>(first + removed));
  }
  void reset(std::size_t at) { files_[at].count = 2; }
  void upload(std::size_t at, std::uint16_t count) {
    files_.insert(files_.begin() + static_cast<std::ptrdiff_t>(at),
                  {next_id_++, "NEW" + std::to_string(next_id_) + ".ZIP", "GEN", count});
  }

  std::string filebase() const {
    std::string bytes;
    for (const BoardFile& file : files_) {
      bytes += make_record({.file_name = file.name,
                            .download_count = file.count,
                            .last_download_time = kMay1995,
                            .id_code = file.area,
                            .description = {"File " + std::to_string(file.id)}});
    }
    return bytes;
  }
  const std::vector<BoardFile>& files() const { return files_; }
  std::size_t size() const { return files_.size(); }

 private:
  static std::string name_of(std::size_t i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07zu.ZIP", i);
    return name;
  }
  std::uint16_t count(unsigned low, unsigned high) {
    return static_cast<std::uint16_t>(low + random_() % (high - low + 1));
  }

  std::mt19937 random_;
  std::vector<BoardFile> files_;
  int next_id_ = 0;
};

// The window bulletin as the test computes it: its entries as "name count" lines.
std::string expected_entries(const Board& board, const std::map<int, std::uint16_t>* then) {
  struct Ranked {
    std::size_t place;
    std::string name;
    std::uint16_t downloads;
  };
  std::vector<Ranked> ranked;
  for (std::size_t i = 0; i < board.files().size(); ++i) {
    const BoardFile& file = board.files()[i];
    if (file.area == "ADLT") continue;
    std::uint16_t downloads = file.count;
    if (then != nullptr) {
      const auto found = then->find(file.id);
      if (found != then->end() && found->second <= file.count) {
        downloads = static_cast<std::uint16_t>(file.count - found->second);
      }
    }
    if (downloads > 0) ranked.push_back({i, file.name, downloads});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.downloads > b.downloads; });
  std::string lines;
  for (std::size_t k = 0; k < ranked.size() && k < kEntries; ++k) {
    lines += ranked[k].name + " " + std::to_string(ranked[k].downloads) + "\n";
  }
  return lines;
}

// The entries of a plain bulletin as "name count" lines.
std::string listed_entries(const std::string& bulletin) {
  std::string lines;
  for (std::size_t at = 0; at < bulletin.size();) {
    const std::size_t end = std::min(bulletin.find("\r\n", at), bulletin.size());
    const std::string line = bulletin.substr(at, end - at);
    at = end + 2;
    // "   1. NAME.ZIP       123 04/05/95 " and 45 columns of description: a longer name
    // moves the count right, so it is found from the line's end.
    constexpr std::size_t kAfterCount = 1 + 8 + 1 + 45;
    if (line.size() < 6 + 12 + 5 + kAfterCount || line[4] != '.' || line[3] < '0' ||
        line[3] > '9') {
      continue;
    }
    const std::size_t count_at = line.size() - kAfterCount - 5;
    std::string name = line.substr(6, count_at - 6);
    name.erase(name.find_last_not_of(' ') + 1);
    lines += name + " " + std::to_string(std::stoul(line.substr(count_at, 5))) + "\n";
  }
  return lines;
}

// The title line's words after the BBS's name.
std::string title_of(const std::string& bulletin) {
  const std::size_t end = bulletin.find("\r\n");
  const std::size_t name = bulletin.find("Test BBS ");
  if (end == std::string::npos || name == std::string::npos) return {};
  return bulletin.substr(name + 9, end - name - 9);
}

void run_fortnight(std::size_t files) {
  TempDir dir;
  write_file(dir.file("KWIX.DAT"), make_config("FILES", "Test BBS", "0"));
  Board board(files);
  // What the test knows of each day a run succeeded: every file's count.
  std::map<int, std::map<int, std::uint16_t>> snapshots;
  const std::map<std::string, std::optional<std::string>> history = {
      {"QUORLIX_HISTORY", dir.file("history")}};
  ScopedEnvironment environment(history);
  for (int day = 1; day <= kDays; ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    if (day > 1) board.download();
    if (day == 5) board.pack(board.size() / 2, 7);
    if (day == 8) board.reset(1);
    if (day == 9) {
      board.upload(board.size() / 3, 700);
      board.upload(board.size(), 40);
    }
    write_file(dir.file("FILES.DAT"), board.filebase());
    DayClock clock(day);
    const RunOutput output =
        run_in_process(dir.path(), {"KWIX.DAT", std::to_string(kEntries), "ADLT"}, nullptr, &clock);
    ASSERT_EQ(output.status, 0) << escaped(output.console) << output.errors;
    EXPECT_EQ(output.errors, "");

    // The window counts from the newest day at least 7 days back, else the first day.
    const std::map<int, std::uint16_t>* then = nullptr;
    int from = 0;
    for (const auto& [earlier, counts] : snapshots) {
      if (earlier + static_cast<int>(kWindowDays) <= day) {
        then = &counts;
        from = earlier;
      }
    }
    const bool younger = then == nullptr;
    if (younger && !snapshots.empty()) {
      then = &snapshots.begin()->second;
      from = snapshots.begin()->first;
    }
    if (day == 1) {
      EXPECT_FALSE(file_exists(dir.file("PelmosW")));
      EXPECT_FALSE(file_exists(dir.file("PelmosWG")));
    } else {
      const std::string window = read_file(dir.file("PelmosW"));
      EXPECT_TRUE(SameBytes(expected_entries(board, then), listed_entries(window)));
      const LocalDay first_day = LocalDay::of(platform::to_local_time(DayClock(from).now()));
      EXPECT_EQ(title_of(window),
                younger ? "Top Downloaded since " + first_day.bulletin_date(DateOrder::MonthFirst)
                        : std::string("Top Downloaded in the last 7 days"));
      EXPECT_NE(read_file(dir.file("PelmosWG")).find("Top Downloaded"), std::string::npos);
    }
    std::map<int, std::uint16_t>& today = snapshots[day];
    for (const BoardFile& file : board.files()) today[file.id] = file.count;
    // No more snapshots kept than the window needs: up to 7 days back, and the one before.
    const std::size_t kept = list_directory(dir.file("history")).size();
    EXPECT_LE(kept, kWindowDays + 1);
  }
}

TEST(WindowBulletinTest, FortnightOnABoardOfAFewHundredFiles) { run_fortnight(300); }

TEST(WindowBulletinTest, FortnightOnAMillionFiles) {
  if (kSlowHost) GTEST_SKIP() << "a fortnight of million-file runs takes too long on this build";
  run_fortnight(1'000'000);
}

}  // namespace
}  // namespace quorlix::test
