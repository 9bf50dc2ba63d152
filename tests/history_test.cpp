// The download history's parts: its settings, its days, its snapshot files read back
// exactly or refused, and how each of today's files finds its entry in the snapshot the
// window counts from.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "filebase/record.h"
#include "history/baseline.h"
#include "history/local_day.h"
#include "history/snapshot.h"
#include "history/window_ranking.h"
#include "history/window_settings.h"
#include "platform/replacement_file.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

TEST(WindowSettingsTest, TakesTheFolderAndWholeDaysOnly) {
  struct Case {
    std::optional<std::string> folder;
    std::optional<std::string> days;
    bool kept;             // a history is kept
    unsigned window_days;  // when kept
    bool refused;          // the days are refused
  };
  const Case cases[] = {
      {std::nullopt, "abc", false, 0, false},  // no history: the days are not looked at
      {"", "7", false, 0, false},
      {"/h", std::nullopt, true, 7, false},
      {"/h", "", true, 7, false},
      {"/h", "1", true, 1, false},
      {"/h", "366", true, 366, false},
      {"/h", "014", true, 14, false},
      {"/h", "0", false, 0, true},
      {"/h", "367", false, 0, true},
      {"/h", "1000", false, 0, true},
      {"/h", " 7", false, 0, true},
      {"/h", "7 ", false, 0, true},
      {"/h", "+7", false, 0, true},
      {"/h", "1e2", false, 0, true},
      {"/h", "seven", false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.value_or("(unset)") + ", days " + c.days.value_or("(unset)"));
    const std::map<std::string, std::optional<std::string>> variables = {
        {"QUORLIX_HISTORY", c.folder}, {"QUORLIX_WINDOW_DAYS", c.days}};
    const WindowSettingsRead read =
        read_window_settings([&](const std::string& name) { return variables.at(name); });
    EXPECT_EQ(read.settings.has_value(), c.kept);
    if (read.settings) {
      EXPECT_EQ(read.settings->history_folder, *c.folder);
      EXPECT_EQ(read.settings->window_days, c.window_days);
    }
    EXPECT_EQ(read.bad_window_days.has_value(), c.refused);
  }
}

TEST(LocalDayTest, NamesAndCountsDaysOfTheCalendar) {
  EXPECT_EQ(LocalDay::from_date(1970, 1, 1).days_since_1970, 0);
  EXPECT_EQ(LocalDay::from_date(2000, 3, 1).days_since_1970 -
                LocalDay::from_date(2000, 2, 28).days_since_1970,
            2);  // 2000 was a leap year
  EXPECT_EQ(LocalDay::from_date(2100, 3, 1).days_since_1970 -
                LocalDay::from_date(2100, 2, 28).days_since_1970,
            1);  // 2100 will not be
  EXPECT_EQ(LocalDay::of(CalendarTime{126, 11, 24, 4, 23, 59, 59}).iso_date(), "2026-12-24");
  for (const char* date : {"1970-01-01", "1999-12-31", "2000-02-29", "2026-12-24", "2099-07-04"}) {
    SCOPED_TRACE(date);
    const std::optional<LocalDay> day = LocalDay::from_iso_date(date);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->iso_date(), date);
  }
  for (const char* text : {"2026-02-30", "2026-13-01", "2026-00-10", "2026-1-01", "20261224",
                           "2026-12-24x", "abcd-ef-gh", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(LocalDay::from_iso_date(text));
  }
  const LocalDay day = LocalDay::from_date(2027, 3, 5);
  EXPECT_EQ(day.bulletin_date(DateOrder::MonthFirst), "03/05/27");
  EXPECT_EQ(day.bulletin_date(DateOrder::DayFirst), "05/03/27");
}

NameKey key_of(std::string name) {
  NameKey key{};
  std::copy(name.begin(), name.end(), key.begin());
  return key;
}

class SnapshotTest : public ::testing::Test {
 protected:
  // Writes a snapshot of `counts`, files named by their places.
  void write_snapshot(std::string_view board, LocalDay day,
                      const std::vector<std::uint16_t>& counts) {
    std::optional<platform::ReplacementFile> file = platform::ReplacementFile::create(path_);
    ASSERT_TRUE(file);
    SnapshotWriter writer(*file, board, day);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      writer.add(name_key_hash(key_of("F" + std::to_string(i))), counts[i]);
    }
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(file->commit());
  }

  TempDir dir_;
  const std::string path_ = dir_.file("2026-12-24.snapshot");
};

TEST_F(SnapshotTest, ReadsBackWhatWasWritten) {
  const LocalDay day = LocalDay::from_date(2026, 12, 24);
  // Enough files to take several of the writer's buffers.
  std::vector<std::uint16_t> counts(20000);
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<std::uint16_t>(i * 37);
  write_snapshot("/srv/bbs/FILES.DAT", day, counts);
  Snapshot snapshot;
  ASSERT_EQ(read_snapshot(path_, "/srv/bbs/FILES.DAT", snapshot).outcome,
            SnapshotRead::Outcome::Read);
  EXPECT_EQ(snapshot.day, day);
  ASSERT_EQ(snapshot.entries.size(), counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) {
    ASSERT_EQ(entry_count(snapshot.entries[i]), counts[i]) << i;
  }
  EXPECT_EQ(snapshot.entries[123], snapshot_entry(name_key_hash(key_of("F123")), counts[123]));
}

// A snapshot cut at any length, or with any byte changed, is never taken for a history.
TEST_F(SnapshotTest, DamagedOtherAndMissingSnapshotsAreTold) {
  write_snapshot("FILES.DAT", LocalDay::from_date(2026, 12, 24), {5, 0, 65535, 12});
  const std::string whole = read_file(path_);
  Snapshot snapshot;
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length));
    write_file(path_, whole.substr(0, length));
    EXPECT_EQ(read_snapshot(path_, "FILES.DAT", snapshot).outcome, SnapshotRead::Outcome::Damaged);
  }
  for (std::size_t at = 0; at < whole.size(); ++at) {
    SCOPED_TRACE("byte " + std::to_string(at) + " changed");
    std::string changed = whole;
    changed[at] = static_cast<char>(changed[at] ^ 0x10);
    write_file(path_, changed);
    const SnapshotRead::Outcome outcome = read_snapshot(path_, "FILES.DAT", snapshot).outcome;
    // The version field says another format before anything else is checked.
    EXPECT_EQ(outcome, at >= 8 && at < 12 ? SnapshotRead::Outcome::OtherVersion
                                          : SnapshotRead::Outcome::Damaged);
  }
  write_file(path_, whole);
  EXPECT_EQ(read_snapshot(path_, "OTHER.DAT", snapshot).outcome, SnapshotRead::Outcome::OtherBoard);
  EXPECT_EQ(read_snapshot(dir_.file("absent.snapshot"), "FILES.DAT", snapshot).outcome,
            SnapshotRead::Outcome::Unreadable);
}

// Today's files, in today's order, against the snapshot's, by key.
struct MatchCase {
  const char* name;
  std::vector<std::string> then;  // the snapshot's files, in its order
  std::vector<std::string> now;   // today's
  // For each of today's files, the place in `then` of the entry it takes; -1: none.
  std::vector<int> taken;
};

TEST(BaselineTest, EachFileTakesItsOwnEntry) {
  const MatchCase cases[] = {
      {"the same order", {"A", "B", "C"}, {"A", "B", "C"}, {0, 1, 2}},
      {"a pack removed files", {"A", "B", "C", "D", "E"}, {"A", "D", "E"}, {0, 3, 4}},
      {"uploads between and after", {"A", "B"}, {"A", "N", "B", "M"}, {0, -1, 1, -1}},
      {"sorted", {"C", "A", "B"}, {"A", "B", "C"}, {1, 2, 0}},
      // Two files of one name in two areas: each takes the entry nearest its place.
      {"two of one name", {"R", "X", "Y", "Z", "R"}, {"R", "Y", "Z", "R"}, {0, 2, 3, 4}},
      {"two of one name, one gone", {"R", "X", "R"}, {"X", "R"}, {1, 2}},
      {"no entry taken twice", {"A"}, {"A", "A"}, {0, -1}},
      {"an empty snapshot", {}, {"A"}, {-1}},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Snapshot snapshot;
    for (std::size_t i = 0; i < c.then.size(); ++i) {
      snapshot.entries.push_back(
          snapshot_entry(name_key_hash(key_of(c.then[i])), static_cast<std::uint16_t>(100 + i)));
    }
    Baseline baseline(std::move(snapshot));
    for (std::size_t i = 0; i < c.now.size(); ++i) {
      SCOPED_TRACE(c.now[i] + " at " + std::to_string(i));
      const std::optional<std::uint16_t> count = baseline.take(name_key_hash(key_of(c.now[i])));
      if (c.taken[i] < 0) {
        EXPECT_FALSE(count);
      } else {
        EXPECT_EQ(count, 100 + c.taken[i]);
      }
    }
  }
}

TEST(WindowRankingTest, DownloadsSinceCountEverythingWhereTheCountWentDown) {
  EXPECT_EQ(downloads_since(10, 4), 6);
  EXPECT_EQ(downloads_since(10, 10), 0);
  EXPECT_EQ(downloads_since(10, std::nullopt), 10);  // a new file
  EXPECT_EQ(downloads_since(3, 60000), 3);           // reset, or a count that wrapped
}

}  // namespace
}  // namespace quorlix::test
