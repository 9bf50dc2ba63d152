#pragma once
// Waiting a bounded time for a file that someone else holds.
//
// On Windows the BBS, or a caller reading a bulletin through it, can hold a file in a way
// that makes a call fail for as long as it does: a byte-range lock stops a read, an open
// handle without delete sharing stops a rename over the file. Such a hold is short, so
// the call is tried again after a pause, the pauses growing, until it succeeds or the
// time allowed is spent. The schedule is the caller's, so that tests can run it without
// waiting.

#include <algorithm>
#include <chrono>

namespace quorlix::platform {

struct RetrySchedule {
  std::chrono::milliseconds first_pause{20};
  std::chrono::milliseconds longest_pause{500};
  // The pauses together never exceed this.
  std::chrono::milliseconds budget{10'000};
};

enum class Attempt { Done, Busy, Failed };

// Calls `attempt` until it gives Done or Failed, pausing with `pause(duration)` after each
// Busy; Busy when the budget ran out first.
template <typename AttemptFunction, typename PauseFunction>
Attempt retry_while_busy(const RetrySchedule& schedule, AttemptFunction&& attempt,
                         PauseFunction&& pause) {
  std::chrono::milliseconds paused{0};
  std::chrono::milliseconds next = schedule.first_pause;
  for (;;) {
    const Attempt result = attempt();
    if (result != Attempt::Busy || paused >= schedule.budget) return result;
    const std::chrono::milliseconds wait =
        std::min(std::max(next, std::chrono::milliseconds{1}), schedule.budget - paused);
    pause(wait);
    paused += wait;
    next = std::min(next * 2, schedule.longest_pause);
  }
}

}  // namespace quorlix::platform
