// Runs ended at any moment, as a watchdog or the OOM killer ends them, and callers opening
// the bulletins while runs replace them: the bulletins are always there and whole, old or
// new, and what a killed run leaves, a run twelve hours later removes.
//
// QUORLIX_KILLED_RUNS and QUORLIX_READER_RUNS set how many runs each test makes, and
// QUORLIX_TEST_SEED the kill moments.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "example_bbs.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

constexpr std::uint32_t kEntries = 5000;
const std::vector<std::string> kBulletins = {"Pelmos", "PelmosG"};
const std::vector<std::string> kBbsFiles = {"FILES.DAT", "KWIX.DAT"};

int runs_from_environment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return std::max(1, std::atoi(value));
}

// A BBS of 5,000 files, and the two bulletins that runs for two different numbers of
// entries write of it, so that every run changes both bulletins.
class InterruptedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_.file("KWIX.DAT"), example::make_example_config(7));
    write_file(dir_.file("FILES.DAT"), example::make_example_filebase(7, kEntries));
    for (int version = 0; version < 2; ++version) {
      const auto start = std::chrono::steady_clock::now();
      const ProcessResult result =
          run_quorlix(arguments(version), {.working_directory = dir_.path()});
      run_time_ = std::max(run_time_, std::chrono::steady_clock::now() - start);
      ASSERT_EQ(result.exit_status, 0) << escaped(result.output);
      for (const std::string& name : kBulletins) {
        versions_[version].push_back(without_time_stamp(read_file(dir_.file(name))));
      }
    }
    ASSERT_NE(versions_[0][0], versions_[1][0]);
  }

  static std::vector<std::string> arguments(int version) {
    return {"KWIX.DAT", version == 0 ? "5000" : "4000"};
  }

  // The entries in the folder besides the BBS's files and the bulletins.
  std::vector<std::string> others() const {
    std::vector<std::string> names = list_directory(dir_.path());
    std::erase_if(names, [](const std::string& name) {
      return std::ranges::find(kBbsFiles, name) != kBbsFiles.end() ||
             std::ranges::find(kBulletins, name) != kBulletins.end();
    });
    return names;
  }

  TempDir dir_;
  std::chrono::steady_clock::duration run_time_{};
  std::vector<std::string> versions_[2];
};

TEST_F(InterruptedRunTest, KilledRunsLeaveWholeBulletinsAndTheirTemporariesGoLater) {
  const int runs = runs_from_environment("QUORLIX_KILLED_RUNS", default_repeated_runs().killed);
  const unsigned seed = test_seed(20270105);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Kill moments spread over a whole run, start-up included, and a little past it.
  const auto longest = std::chrono::duration_cast<std::chrono::microseconds>(run_time_) * 11 / 10;
  std::uniform_int_distribution<std::int64_t> moment(0, longest.count());

  // The bulletins' content now, version 1 written last by SetUp.
  std::vector<int> current(kBulletins.size(), 1);
  int replaced = 0;
  int left_named = 0;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const int version = run % 2;
    std::optional<StartedQuorlix> started = StartedQuorlix::start(arguments(version), dir_.path());
    ASSERT_TRUE(started);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    started->kill();

    for (std::size_t b = 0; b < kBulletins.size(); ++b) {
      const std::string content = without_time_stamp(read_file(dir_.file(kBulletins[b])));
      if (content == versions_[version][b]) {
        replaced += current[b] != version ? 1 : 0;
        current[b] = version;
      } else {
        ASSERT_TRUE(SameBytes(versions_[current[b]][b], content))
            << kBulletins[b] << " is neither the old bulletin nor the new one";
      }
    }
    // A kill while a bulletin is written leaves its temporary file, and nothing else.
    const std::vector<std::string> left = others();
    for (const std::string& name : left) {
      ASSERT_TRUE(name.starts_with(".Pelmos") && name.ends_with(".tmp")) << name;
    }
    left_named += left.empty() ? 0 : 1;
  }
  // What the killed runs left is written within seconds of a run's start, so the next run
  // leaves it alone; twelve hours on, a run removes it.
  const std::vector<std::string> left = others();
  for (const auto& run : {std::pair{0, false}, std::pair{13, true}}) {
    SCOPED_TRACE("a run " + std::to_string(run.first) + " hours later");
    for (const std::string& name : left) age_file(dir_.file(name), std::chrono::hours(run.first));
    const ProcessResult last = run_quorlix(arguments(0), {.working_directory = dir_.path()});
    EXPECT_EQ(last.exit_status, 0) << escaped(last.output);
    EXPECT_EQ(others(), run.second ? std::vector<std::string>{} : left);
    for (std::size_t b = 0; b < kBulletins.size(); ++b) {
      EXPECT_TRUE(
          SameBytes(versions_[0][b], without_time_stamp(read_file(dir_.file(kBulletins[b])))));
    }
  }
  std::printf(
      "%d killed runs: %d bulletins replaced before the kill, %d kills left a temporary "
      "file for a run twelve hours later\n",
      runs, replaced, left_named);
}

TEST_F(InterruptedRunTest, CallerOpeningTheBulletinsDuringRunsAlwaysFindsThem) {
  const int runs = runs_from_environment("QUORLIX_READER_RUNS", default_repeated_runs().read);
  std::vector<std::uint64_t> sizes;
  for (const std::vector<std::string>& version : versions_) {
    for (const std::string& content : version) sizes.push_back(content.size());
  }
  std::atomic<bool> stop{false};
  std::uint64_t opens = 0;
  std::uint64_t missing = 0;
  std::uint64_t wrong_size = 0;
  std::thread reader([&] {
    while (!stop) {
      for (const std::string& name : kBulletins) {
        const std::optional<std::uint64_t> size = size_as_opened(dir_.file(name));
        ++opens;
        if (!size) {
          ++missing;
        } else if (std::ranges::find(sizes, *size) == sizes.end()) {
          ++wrong_size;
        }
      }
    }
  });
  int failed_runs = 0;
  for (int run = 0; run < runs; ++run) {
    const ProcessResult result =
        run_quorlix(arguments(run % 2), {.working_directory = dir_.path()});
    failed_runs += result.exit_status == 0 ? 0 : 1;
  }
  stop = true;
  reader.join();
  EXPECT_EQ(failed_runs, 0);
  EXPECT_GT(opens, 0u);
  EXPECT_EQ(missing, 0u) << "of " << opens << " opens";
  EXPECT_EQ(wrong_size, 0u) << "of " << opens << " opens";
  EXPECT_EQ(others(), std::vector<std::string>{});
  std::printf("%d runs: %llu opens of the bulletins, %llu found none, %llu a partial one\n", runs,
              static_cast<unsigned long long>(opens), static_cast<unsigned long long>(missing),
              static_cast<unsigned long long>(wrong_size));
}

}  // namespace
}  // namespace quorlix::test
