// Waiting for a held file: how long, how often, when it gives up, and that every wait of
// a run draws on one budget.

#include "rules/wait_budget.h"

#include <chrono>
#include <numeric>
#include <vector>

#include "test_support.h"

namespace quorlix::test {
namespace {

using std::chrono::milliseconds;

// The pauses a budget asked for, in milliseconds; none is waited.
std::vector<long> pauses;
void record_pause(milliseconds pause) { pauses.push_back(static_cast<long>(pause.count())); }

// An attempt that is held `held_attempts` times (-1: always), then done.
struct HeldFor {
  int held_attempts;
  int attempts = 0;
  Attempt operator()() {
    ++attempts;
    return held_attempts < 0 || attempts <= held_attempts ? Attempt::Busy : Attempt::Done;
  }
};

TEST(WaitBudgetTest, PausesGrowAndNeverExceedTheBudget) {
  struct Case {
    const char* name;
    WaitSchedule schedule;
    int held_attempts;  // before the one that succeeds; -1: held forever
    Attempt result;
    std::vector<long> pauses_ms;
  };
  const Case cases[] = {
      {"done at once", {}, 0, Attempt::Done, {}},
      {"held three times", {}, 3, Attempt::Done, {20, 40, 80}},
      {"pauses stop growing",
       {milliseconds(100), milliseconds(250), milliseconds(10'000)},
       4,
       Attempt::Done,
       {100, 200, 250, 250}},
      {"budget spent",
       {milliseconds(100), milliseconds(300), milliseconds(1000)},
       -1,
       Attempt::Busy,
       {100, 200, 300, 300, 100}},
      {"no pause at all still ends",
       {milliseconds(0), milliseconds(0), milliseconds(3)},
       -1,
       Attempt::Busy,
       {1, 1, 1}},
      {"nothing to wait for",
       {milliseconds(20), milliseconds(500), milliseconds(0)},
       -1,
       Attempt::Busy,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pauses.clear();
    WaitBudget budget(c.schedule, &record_pause);
    HeldFor attempt{c.held_attempts};
    EXPECT_EQ(budget.retry_while_busy(attempt), c.result);
    EXPECT_EQ(pauses, c.pauses_ms);
    EXPECT_EQ(attempt.attempts, static_cast<int>(pauses.size()) + 1);
  }
}

TEST(WaitBudgetTest, FailureEndsTheRetriesAtOnce) {
  pauses.clear();
  WaitBudget budget({}, &record_pause);
  int attempts = 0;
  EXPECT_EQ(
      budget.retry_while_busy([&] { return ++attempts == 1 ? Attempt::Busy : Attempt::Failed; }),
      Attempt::Failed);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(pauses, std::vector<long>{20});
}

// A lock that outlasts the budget must cost the budget once, not once per read: each
// wait starts again from the shortest pause, but all of them draw on what is left.
TEST(WaitBudgetTest, EveryWaitDrawsOnTheSameBudget) {
  pauses.clear();
  WaitBudget budget({milliseconds(100), milliseconds(400), milliseconds(1000)}, &record_pause);
  HeldFor short_hold{2};
  EXPECT_EQ(budget.retry_while_busy(short_hold), Attempt::Done);
  EXPECT_EQ(pauses, (std::vector<long>{100, 200}));
  HeldFor long_hold{-1};
  EXPECT_EQ(budget.retry_while_busy(long_hold), Attempt::Busy);
  EXPECT_EQ(pauses, (std::vector<long>{100, 200, 100, 200, 400}));
  EXPECT_EQ(std::accumulate(pauses.begin(), pauses.end(), 0L), 1000);
  // Spent: later holds are given up at once, without a pause.
  for (int read = 0; read < 5000; ++read) {
    HeldFor held{-1};
    ASSERT_EQ(budget.retry_while_busy(held), Attempt::Busy);
    ASSERT_EQ(held.attempts, 1);
  }
  EXPECT_EQ(pauses.size(), 5u);
  // What is not held still goes through.
  HeldFor free_now{0};
  EXPECT_EQ(budget.retry_while_busy(free_now), Attempt::Done);
}

}  // namespace
}  // namespace quorlix::test
