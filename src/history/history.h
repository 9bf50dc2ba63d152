#pragma once
// The download history of one board, kept in a folder of the program's own: one snapshot
// of every file's count for each local day a run succeeded, `<date>.snapshot`, and no
// more of them than the window needs.
//
// A window of N days is counted from the newest snapshot at least N days old, or while the
// history is younger than that, from its oldest; a snapshot of today is never counted
// from, so a second run on a day replaces that day's snapshot and counts from the same
// day as the first. A damaged snapshot is set aside (renamed, never removed) alone, and
// the window counts from the next one in that order: an older one, else the oldest newer
// one. Snapshots of another format or of another board are a change of the history, not
// damage: they are all set aside together and the history starts anew. Neither ever stops
// a run.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/baseline.h"
#include "history/local_day.h"
#include "history/snapshot.h"
#include "history/window_settings.h"
#include "platform/replacement_file.h"
#include "platform/root_only.h"
#include "platform/system_error.h"
#include "rules/wait_budget.h"

namespace quorlix {

class History {
 public:
  struct Failure {
    std::string path;  // the folder or file concerned
    platform::SystemError error;
    bool writing = false;  // in writing today's snapshot, not in reading the history
    // A root run's folder or file that another user could change; the run stops at once.
    std::optional<platform::NotRootOnly> not_root_only;
  };
  // What a run should tell the operator of the history.
  struct Warning {
    enum class Kind {
      SetAside,     // `path` set aside as `other`
      NotSetAside,  // `path` could not be set aside: `error`
      StartsAnew,   // the history in `path` was `why`; it starts anew
      NotRemoved,   // `path`, no longer needed, could not be removed: `error`
    };
    enum class Why { Damaged, OtherFormat, OtherBoard };
    Kind kind;
    std::string path;
    std::string other;
    platform::SystemError error;
    Why why = Why::Damaged;
  };

  // `wait` is the run's budget for waiting on files another program keeps busy, if any.
  History(WindowSettings settings, std::string board, LocalDay today, WaitBudget* wait = nullptr);

  // Finds the snapshot today's window is counted from, making the folder if it is not
  // there yet. False when the folder cannot be made, listed or read (failure() says
  // why). Snapshots set aside are told as warnings.
  bool open();

  // The snapshot today's window is counted from; nothing before the first day's run.
  Baseline* baseline() { return baseline_ ? &*baseline_ : nullptr; }
  // Whether the window spans exactly its days, counted from the snapshot of N days ago;
  // otherwise (a young history, a missed night, a damaged snapshot) it spans the days
  // since the baseline's.
  bool spans_window_days() const {
    return baseline_ &&
           baseline_->day().days_since_1970 + settings_.window_days == today_.days_since_1970;
  }
  unsigned window_days() const { return settings_.window_days; }

  // Starts today's snapshot; False when it cannot be (failure() says why).
  bool start_snapshot();
  SnapshotWriter* snapshot() { return writer_ ? &*writer_ : nullptr; }
  // Writes the rest of today's snapshot and syncs it, before the window bulletins are
  // replaced: a full disk then fails the run with the old window bulletins and history
  // both whole. False when it could not be (failure() says why); the snapshot is dropped.
  bool finish_snapshot();
  // Puts today's snapshot in place, then removes the snapshots older than the one counted
  // from today, when that one is at least the window's days old: no later window counts
  // from them, and today's baseline, read whole, stays as the fall-back of tomorrow's.
  // False when it could not be put in place; the old history then stays.
  bool commit();

  const std::optional<Failure>& failure() const { return failure_; }
  // What the history has to tell since it was last asked.
  std::vector<Warning> take_warnings() { return std::exchange(warnings_, {}); }

 private:
  std::string path_of(LocalDay day) const;
  // The days of the board's snapshots in the folder, oldest first; what killed runs left
  // of snapshots being written is swept on the way.
  std::optional<std::vector<LocalDay>> snapshot_days();
  // The days a window may be counted from, in the order they are tried.
  std::vector<LocalDay> counting_order(const std::vector<LocalDay>& days) const;
  void set_aside(std::span<const LocalDay> days, Warning::Why why);
  void fail_writing(const platform::ReplacementError& error);

  WindowSettings settings_;
  std::string board_;
  LocalDay today_;
  WaitBudget* wait_;
  std::optional<Baseline> baseline_;
  std::vector<LocalDay> unneeded_;  // removed once today's snapshot is in place
  std::optional<platform::ReplacementFile> file_;
  std::optional<SnapshotWriter> writer_;
  std::optional<Failure> failure_;
  std::vector<Warning> warnings_;
};

}  // namespace quorlix
