#pragma once
// Waiting for files that another program holds, within one budget for the whole run.
//
// On Windows the BBS, or a caller reading a bulletin through it, can hold a file so that
// a call fails for as long as it does: a byte-range lock stops a read, an open handle
// without delete sharing stops a rename over the file. Such a hold is short, so the call
// is tried again after a pause, the pauses growing. Every wait of a run draws on the same
// budget, however many calls meet a hold: a lock that outlasts the budget ends the run
// once it is spent, not after a budget's worth of waiting for each record read. POSIX
// locks stop neither reads nor renames, so there nothing ever waits.

#include <algorithm>
#include <chrono>

namespace quorlix::platform {

struct WaitSchedule {
  std::chrono::milliseconds first_pause{20};
  std::chrono::milliseconds longest_pause{500};
  // All the pauses of a run together never exceed this.
  std::chrono::milliseconds budget{10'000};
};

enum class Attempt { Done, Held, Failed };

// Pauses the calling thread, as the OS does.
void pause_for(std::chrono::milliseconds duration);

class WaitBudget {
 public:
  using Pause = void (*)(std::chrono::milliseconds);

  explicit WaitBudget(WaitSchedule schedule = {}, Pause pause = &pause_for)
      : schedule_(schedule), pause_(pause) {}

  // Calls `attempt` until it gives Done or Failed, pausing after each Held while the
  // budget lasts; Held once the budget is spent. Each call starts again from the first,
  // shortest pause.
  template <typename AttemptFunction>
  Attempt retry_while_held(AttemptFunction&& attempt) {
    std::chrono::milliseconds next = schedule_.first_pause;
    for (;;) {
      const Attempt result = attempt();
      if (result != Attempt::Held || spent_ >= schedule_.budget) return result;
      const std::chrono::milliseconds wait =
          std::min(std::max(next, std::chrono::milliseconds{1}), schedule_.budget - spent_);
      pause_(wait);
      spent_ += wait;
      next = std::min(next * 2, schedule_.longest_pause);
    }
  }

  std::chrono::milliseconds spent() const { return spent_; }

 private:
  WaitSchedule schedule_;
  Pause pause_;
  std::chrono::milliseconds spent_{0};
};

// The budget of the run in progress; every wait of the run draws on it. The run starts
// with a fresh one.
inline WaitBudget& run_wait_budget() {
  static WaitBudget budget;
  return budget;
}

}  // namespace quorlix::platform
