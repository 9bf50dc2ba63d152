#pragma once
// Trying a call again while another program keeps a file busy, within one budget of waiting
// for the whole run: the pauses grow from the first to the longest, and however many calls
// meet a busy file, a run never waits longer than the budget in all. So a lock that outlasts
// the budget ends the run once, not after a budget's worth of waiting for each record.

#include <algorithm>
#include <chrono>

namespace quorlix {

struct WaitSchedule {
  std::chrono::milliseconds first_pause{20};
  std::chrono::milliseconds longest_pause{500};
  // All the pauses of a run together never exceed this.
  std::chrono::milliseconds budget{10'000};
};

// How one try of a call went: done, refused because another program keeps the file busy
// (a lock, or an open without the sharing the call needs), or failed for another reason.
enum class Attempt { Done, Busy, Failed };

class WaitBudget {
 public:
  // Pauses the calling thread for the time given.
  using Pause = void (*)(std::chrono::milliseconds);

  WaitBudget(WaitSchedule schedule, Pause pause) : schedule_(schedule), pause_(pause) {}

  // Calls `attempt` until it gives Done or Failed, pausing after each Busy while the
  // budget lasts; Busy once the budget is spent. Each call starts again from the first,
  // shortest pause.
  template <typename AttemptFunction>
  Attempt retry_while_busy(AttemptFunction&& attempt) {
    std::chrono::milliseconds next = schedule_.first_pause;
    for (;;) {
      const Attempt result = attempt();
      if (result != Attempt::Busy || spent_ >= schedule_.budget) return result;
      const std::chrono::milliseconds wait =
          std::min(std::max(next, std::chrono::milliseconds{1}), schedule_.budget - spent_);
      pause_(wait);
      spent_ += wait;
      next = std::min(next * 2, schedule_.longest_pause);
    }
  }

 private:
  WaitSchedule schedule_;
  Pause pause_;
  std::chrono::milliseconds spent_{0};
};

}  // namespace quorlix
