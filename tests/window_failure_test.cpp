// What goes wrong with the download history: a window that is no number of days, a history
// folder that cannot be used, a snapshot that is damaged or another board's, a window
// bulletin or a snapshot that cannot be written, and runs killed while the snapshot is
// written. The top downloads are never stopped by it, and no failure leaves a damaged
// history or a window bulletin of a day that did not end well.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "history/local_day.h"
#include "history/snapshot.h"
#include "platform/local_time.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

std::string snapshot_name(int day) {
  return LocalDay::of(platform::LocalTime::from_environment().of(DayClock(day).now())).iso_date() +
         ".snapshot";
}

class WindowFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { write_test_bbs(dir_.path(), make_filebase({5, 3, 9})); }

  RunOutput run_on(int day) {
    DayClock clock(day);
    return run_in_process(dir_.path(), {"KWIX.DAT", "5"}, nullptr, &clock);
  }

  std::string history() const { return dir_.file("history"); }

  TempDir dir_;
};

TEST_F(WindowFailureTest, WindowThatIsNoNumberOfDaysStopsTheRunBeforeAnythingIsWritten) {
  const ScopedEnvironment environment(
      {{"QUORLIX_HISTORY", history()}, {"QUORLIX_WINDOW_DAYS", "a week"}});
  const RunOutput output = run_on(1);
  EXPECT_EQ(output.status, 1);
  EXPECT_TRUE(SameBytes(std::string(kBanner), output.console));
  EXPECT_TRUE(
      SameBytes("quorlix: QUORLIX_WINDOW_DAYS: \"a week\" is not a number of days from 1 to 366\n",
                output.errors));
  EXPECT_EQ(list_directory(dir_.path()), (std::vector<std::string>{"FILES.DAT", "KWIX.DAT"}));
}

// Without the history, the days are not looked at and nothing is kept.
TEST_F(WindowFailureTest, WithoutAHistoryFolderNothingIsKept) {
  const ScopedEnvironment environment(
      {{"QUORLIX_HISTORY", std::nullopt}, {"QUORLIX_WINDOW_DAYS", "a week"}});
  const RunOutput output = run_on(1);
  EXPECT_EQ(output.status, 0) << output.errors;
  EXPECT_EQ(output.errors, "");
  EXPECT_EQ(list_directory(dir_.path()), kFolderAfterRun);
}

// The top downloads are written first; then the history's failure ends the run.
TEST_F(WindowFailureTest, HistoryThatCannotBeUsedFailsAfterTheTopDownloads) {
  const ScopedEnvironment environment({{"QUORLIX_HISTORY", history()}});
  struct Case {
    const char* name;
    bool file_for_the_folder;  // else a folder where day 2's snapshot goes
    std::string message;
  };
  const Case cases[] = {
      {"a file where the folder goes", true, "Unable to open history folder " + history()},
      {"a folder where the snapshot goes", false,
       "Unable to write history " + history() + "/" + snapshot_name(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(host_path(history()));
    if (c.file_for_the_folder) {
      write_file(history(), "not a folder");
    } else {
      ASSERT_EQ(run_on(1).status, 0);
      make_directory(history() + "/" + snapshot_name(2));
    }
    const RunOutput output = run_on(2);
    EXPECT_EQ(output.status, 1);
    EXPECT_TRUE(output.console.ends_with(std::string(kWriting) + c.message + "\n\r"))
        << escaped(output.console);
    EXPECT_TRUE(output.errors.starts_with("quorlix: " + history())) << output.errors;
    EXPECT_NE(read_file(dir_.file("Pelmos")).find("Top Downloaded bulletin"), std::string::npos);
    EXPECT_FALSE(file_exists(dir_.file("PelmosW")));
    std::filesystem::remove(host_path(dir_.file("Pelmos")));
    std::filesystem::remove(host_path(dir_.file("PelmosG")));
  }
}

// A snapshot that is damaged or another board's is set aside, and the history starts anew:
// no window bulletin today, and today's snapshot is the first of the new history.
TEST_F(WindowFailureTest, SnapshotDamagedOrOfAnotherBoardIsSetAside) {
  const ScopedEnvironment environment({{"QUORLIX_HISTORY", history()}});
  struct Case {
    const char* name;
    std::string board;  // line 41 of day 2's configuration
    bool damage;        // cut day 1's snapshot short
    std::string why;
  };
  const Case cases[] = {
      {"damaged", "FILES", true, "was damaged"},
      {"another board's", "OTHER", false, "is another filebase's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(host_path(history()));
    write_file(dir_.file("KWIX.DAT"), make_config("FILES", "Test BBS", "0"));
    ASSERT_EQ(run_on(1).status, 0);
    const std::string first = history() + "/" + snapshot_name(1);
    if (c.damage) write_file(first, read_file(first).substr(0, 30));
    if (c.board != "FILES") {
      write_file(dir_.file("OTHER.DAT"), make_filebase({5, 3, 9}));
      write_file(dir_.file("KWIX.DAT"), make_config(c.board, "Test BBS", "0"));
    }
    const RunOutput output = run_on(2);
    EXPECT_EQ(output.status, 0) << escaped(output.console);
    EXPECT_TRUE(SameBytes("quorlix: warning: " + first + ": set aside as " + first +
                              ".set-aside\nquorlix: warning: " + history() + ": the history " +
                              c.why + "; it starts anew today\n",
                          output.errors));
    EXPECT_FALSE(file_exists(dir_.file("PelmosW")));
    EXPECT_EQ(list_directory(history()),
              (std::vector<std::string>{snapshot_name(1) + ".set-aside", snapshot_name(2)}));
  }
}

// A window bulletin that cannot be written fails the run, and leaves the old history as it
// was: the day is counted again by the next run.
TEST_F(WindowFailureTest, WindowBulletinThatCannotBeWrittenKeepsTheOldHistory) {
  const ScopedEnvironment environment({{"QUORLIX_HISTORY", history()}});
  ASSERT_EQ(run_on(1).status, 0);
  make_directory(dir_.file("PelmosW"));
  const RunOutput output = run_on(2);
  EXPECT_EQ(output.status, 1);
  EXPECT_TRUE(
      output.console.ends_with(std::string(kWriting) + "Unable to open output file pelmosw\n\r"))
      << escaped(output.console);
  EXPECT_TRUE(output.errors.starts_with("quorlix: PelmosW (in ")) << output.errors;
  EXPECT_EQ(list_directory(history()), std::vector<std::string>{snapshot_name(1)});
}

// Runs killed at any moment, the snapshot being written among them: what the history holds
// is always whole, and a run twelve hours later leaves nothing of the killed ones behind.
TEST_F(WindowFailureTest, KilledRunsNeverLeaveADamagedSnapshot) {
  std::vector<std::uint16_t> counts(200000);
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<std::uint16_t>(i % 977);
  write_file(dir_.file("FILES.DAT"), make_filebase(counts));
  const std::map<std::string, std::optional<std::string>> environment = {
      {"QUORLIX_HISTORY", history()}};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_quorlix({"KWIX.DAT", "5000"},
                        {.working_directory = dir_.path(), .environment = environment})
                .exit_status,
            0);
  const auto run_time = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const unsigned seed = test_seed(20270105);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(0, run_time.count() * 11 / 10);
  const int runs = kSlowHost ? 20 : 60;
  for (int run = 0; run < runs; ++run) {
    std::optional<StartedQuorlix> started =
        StartedQuorlix::start({"KWIX.DAT", "5000"}, dir_.path(), environment);
    ASSERT_TRUE(started);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    started->kill();
    for (const std::string& name : list_directory(history())) {
      if (name.starts_with(".")) continue;  // a temporary the next run sweeps
      SCOPED_TRACE("run " + std::to_string(run) + ": " + name);
      Snapshot snapshot;
      EXPECT_EQ(read_snapshot(history() + "/" + name, "FILES.DAT", snapshot).outcome,
                SnapshotRead::Outcome::Read);
      EXPECT_EQ(snapshot.entries.size(), counts.size());
    }
  }
  for (const std::string& name : list_directory(history())) {
    age_file(history() + "/" + name, std::chrono::hours(13));
  }
  ASSERT_EQ(run_quorlix({"KWIX.DAT", "5000"},
                        {.working_directory = dir_.path(), .environment = environment})
                .exit_status,
            0);
  const std::vector<std::string> left = list_directory(history());
  ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
  EXPECT_TRUE(left.front().ends_with(".snapshot")) << left.front();
}

}  // namespace
}  // namespace quorlix::test
