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
#include <set>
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

// A snapshot damaged before a day's run: cut short, as a failing disk leaves it.
struct Damage {
  int before_day;
  int snapshot_day;
};

std::string snapshot_name(int day) {
  return LocalDay::of(platform::LocalTime::from_environment().of(DayClock(day).now())).iso_date() +
         ".snapshot";
}

std::string bulletin_date_of(int day) {
  return LocalDay::of(platform::LocalTime::from_environment().of(DayClock(day).now()))
      .bulletin_date(DateOrder::MonthFirst);
}

// The days a window may count from, in the order they are tried: at least the window's
// days old, newest first, then the younger ones, oldest first.
std::vector<int> counting_order(const std::set<int>& days, int today) {
  std::vector<int> order;
  for (auto day = days.rbegin(); day != days.rend(); ++day) {
    if (*day + static_cast<int>(kWindowDays) <= today) order.push_back(*day);
  }
  for (const int day : days) {
    if (day + static_cast<int>(kWindowDays) > today && day < today) order.push_back(day);
  }
  return order;
}

void run_fortnight(std::size_t files, const std::vector<Damage>& damages = {}) {
  TempDir dir;
  write_file(dir.file("KWIX.DAT"), make_config("FILES", "Test BBS", "0"));
  Board board(files);
  const std::string history = dir.file("history");
  // What the test knows of each snapshot in the folder: every file's count, and whether
  // it was damaged; and the names set aside.
  std::map<int, std::map<int, std::uint16_t>> snapshots;
  std::set<int> damaged;
  std::set<std::string> set_aside;
  ScopedEnvironment environment({{"QUORLIX_HISTORY", history}});
  for (int day = 1; day <= kDays; ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    if (day > 1) board.download();
    if (day == 5) board.pack(board.size() / 2, 7);
    if (day == 8) board.reset(1);
    if (day == 9) {
      board.upload(board.size() / 3, 700);
      board.upload(board.size(), 40);
    }
    for (const Damage& damage : damages) {
      if (damage.before_day != day) continue;
      const std::string path = history + "/" + snapshot_name(damage.snapshot_day);
      ASSERT_TRUE(file_exists(path));
      write_file(path, read_file(path).substr(0, 100));
      damaged.insert(damage.snapshot_day);
    }
    write_file(dir.file("FILES.DAT"), board.filebase());

    // The day the window counts from, the damaged ones before it set aside.
    std::set<int> days;
    for (const auto& [earlier, counts] : snapshots) days.insert(earlier);
    std::string warnings;
    std::optional<int> from;
    for (const int candidate : counting_order(days, day)) {
      if (damaged.count(candidate) == 0) {
        from = candidate;
        break;
      }
      const std::string path = history + "/" + snapshot_name(candidate);
      warnings += "quorlix: warning: " + path + ": set aside as " + path + ".set-aside\n";
      set_aside.insert(snapshot_name(candidate) + ".set-aside");
      snapshots.erase(candidate);
      damaged.erase(candidate);
    }

    DayClock clock(day);
    const RunOutput output =
        run_in_process(dir.path(), {"KWIX.DAT", std::to_string(kEntries), "ADLT"}, nullptr, &clock);
    ASSERT_EQ(output.status, 0) << escaped(output.console) << output.errors;
    EXPECT_TRUE(SameBytes(warnings, output.errors));

    if (!from) {
      EXPECT_FALSE(file_exists(dir.file("PelmosW")));
      EXPECT_FALSE(file_exists(dir.file("PelmosWG")));
    } else {
      const std::string window = read_file(dir.file("PelmosW"));
      EXPECT_TRUE(SameBytes(expected_entries(board, &snapshots.at(*from)), listed_entries(window)));
      EXPECT_EQ(title_of(window), *from + static_cast<int>(kWindowDays) == day
                                      ? std::string("Top Downloaded in the last 7 days")
                                      : "Top Downloaded since " + bulletin_date_of(*from));
      EXPECT_NE(read_file(dir.file("PelmosWG")).find("Top Downloaded"), std::string::npos);
    }
    std::map<int, std::uint16_t>& today = snapshots[day];
    for (const BoardFile& file : board.files()) today[file.id] = file.count;
    // Those older than the day counted from, once it is at least the window's days old,
    // are no longer needed.
    if (from && *from + static_cast<int>(kWindowDays) <= day) {
      std::erase_if(snapshots, [&](const auto& snapshot) { return snapshot.first < *from; });
      std::erase_if(damaged, [&](int damaged_day) { return damaged_day < *from; });
    }
    std::set<std::string> expected_names = set_aside;
    for (const auto& [kept, counts] : snapshots) expected_names.insert(snapshot_name(kept));
    const std::vector<std::string> names = list_directory(history);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected_names);
  }
}

TEST(WindowBulletinTest, FortnightOnABoardOfAFewHundredFiles) { run_fortnight(300); }

// A damaged snapshot costs only itself: the window counts from the next one in order, an
// older one kept where there is one, else the oldest newer one, and no history starts
// anew. Day 3 finds the young history's first snapshot damaged; day 9 the one it counts
// from, and one newer, found only on day 12 when its turn comes.
TEST(WindowBulletinTest, DamagedSnapshotsAreSetAsideAloneAndTheWindowCountsFromTheNext) {
  run_fortnight(300, {{3, 1}, {9, 2}, {9, 5}});
}

// The title says "in the last N days" only when the window counts from exactly N days
// back; after a missed night or a gap, it says since when.
TEST(WindowTitleTest, SaysSinceWhenUnlessTheWindowSpansExactlyItsDays) {
  struct Case {
    const char* name;
    unsigned window_days;
    std::vector<int> run_days;
    std::vector<std::string> titles;  // of each run after the first
  };
  const Case cases[] = {
      {"nightly, one day", 1, {1, 2, 3}, {"in the last day", "in the last day"}},
      {"nightly, seven days",
       7,
       {1, 2, 7, 8, 9},
       {"since " + bulletin_date_of(1), "since " + bulletin_date_of(1), "in the last 7 days",
        "in the last 7 days"}},
      {"one missed night",
       1,
       {1, 2, 4, 5},
       {"in the last day", "since " + bulletin_date_of(2), "in the last day"}},
      {"a gap of 23 nights",
       7,
       {1, 24, 31},
       {"since " + bulletin_date_of(1), "in the last 7 days"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_test_bbs(dir.path(), make_filebase({5, 3, 9}));
    ScopedEnvironment environment({{"QUORLIX_HISTORY", dir.file("history")},
                                   {"QUORLIX_WINDOW_DAYS", std::to_string(c.window_days)}});
    for (std::size_t run = 0; run < c.run_days.size(); ++run) {
      SCOPED_TRACE("day " + std::to_string(c.run_days[run]));
      DayClock clock(c.run_days[run]);
      const RunOutput output = run_in_process(dir.path(), {"KWIX.DAT", "5"}, nullptr, &clock);
      ASSERT_EQ(output.status, 0) << output.errors;
      if (run == 0) continue;
      EXPECT_EQ(title_of(read_file(dir.file("PelmosW"))), "Top Downloaded " + c.titles[run - 1]);
    }
  }
}

// A window in which nothing was downloaded says so, centred where the first entry would
// stand, in both bulletins: the colour one in the column header's colours.
TEST(WindowTitleTest, WindowWithNoDownloadsSaysSoInItsOwnTerms) {
  constexpr std::string_view kRule =
      "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
      "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
      "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
      "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd";
  static_assert(kRule.size() == 78);
  constexpr std::string_view kHeaderColours = "\x1b[1;44m";
  constexpr std::string_view kReset = "\x1b[0m";
  constexpr std::string_view kBoldBlue = "\x1b[1;34m";
  struct Case {
    unsigned window_days;
    int second_day;
    std::string line;
  };
  const Case cases[] = {
      {7, 8, "No downloads in the last 7 days"},
      {1, 3, "No downloads since " + bulletin_date_of(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    write_test_bbs(dir.path(), make_filebase({5, 3, 9}));
    ScopedEnvironment environment({{"QUORLIX_HISTORY", dir.file("history")},
                                   {"QUORLIX_WINDOW_DAYS", std::to_string(c.window_days)}});
    for (const int day : {1, c.second_day}) {
      DayClock clock(day);
      ASSERT_EQ(run_in_process(dir.path(), {"KWIX.DAT", "5"}, nullptr, &clock).status, 0);
    }
    const std::string indent((78 - c.line.size()) / 2, ' ');
    const std::string plain = read_file(dir.file("PelmosW"));
    const std::string plain_list =
        std::string(kRule) + "\r\n\r\n" + indent + c.line + "\r\n\r\n" + std::string(kRule);
    EXPECT_NE(plain.find(plain_list), std::string::npos) << escaped(plain);
    const std::string colour = read_file(dir.file("PelmosWG"));
    const std::string colour_list = std::string(kRule) + "\r\n\r\n" + indent +
                                    std::string(kHeaderColours) + c.line + std::string(kReset) +
                                    "\r\n\r\n" + std::string(kBoldBlue) + std::string(kRule);
    EXPECT_NE(colour.find(colour_list), std::string::npos) << escaped(colour);
  }
}

}  // namespace
}  // namespace quorlix::test
