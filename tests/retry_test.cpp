// Waiting a bounded time for a held file: how long, how often, and when it gives up.

#include "platform/retry.h"

#include <chrono>
#include <vector>

#include "test_support.h"

namespace quorlix::test {
namespace {

using platform::Attempt;
using std::chrono::milliseconds;

// Pauses double from the schedule's first value up to its second, and the last is cut to what
// remains of the third: in the 1000 ms case 100 + 200 + 300 + 300 leaves 100. A zero pause is
// raised to 1 ms, since otherwise the budget would never be used up.
TEST(RetryTest, PausesGrowAndNeverExceedTheBudget) {
  struct Case {
    const char* name;
    platform::RetrySchedule schedule;
    int busy_attempts;  // before the one that succeeds; -1: busy forever
    Attempt result;
    std::vector<long> pauses_ms;
  };
  const Case cases[] = {
      {"done at once", {}, 0, Attempt::Done, {}},
      {"busy three times", {}, 3, Attempt::Done, {20, 40, 80}},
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
    int attempts = 0;
    std::vector<long> pauses;
    // The pause callback only records what it is asked for, so the 10 s budget costs no real time
    // and the totals can be compared exactly.
    const Attempt result = platform::retry_while_busy(
        c.schedule,
        [&] {
          ++attempts;
          return c.busy_attempts < 0 || attempts <= c.busy_attempts ? Attempt::Busy : Attempt::Done;
        },
        [&](milliseconds pause) { pauses.push_back(static_cast<long>(pause.count())); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(pauses, c.pauses_ms);
    // One attempt comes first and one follows each pause, the last included; a zero budget
    // therefore still gets a single attempt.
    EXPECT_EQ(attempts, static_cast<int>(pauses.size()) + 1);
  }
}

// The default schedule has pauses left after the first, as the 20, 40, 80 case above shows, so
// only the failure can have ended these retries.
TEST(RetryTest, FailureEndsTheRetriesAtOnce) {
  int attempts = 0;
  int pauses = 0;
  const Attempt result = platform::retry_while_busy(
      {}, [&] { return ++attempts == 1 ? Attempt::Busy : Attempt::Failed; },
      [&](milliseconds) { ++pauses; });
  EXPECT_EQ(result, Attempt::Failed);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(pauses, 1);
}

}  // namespace
}  // namespace quorlix::test
