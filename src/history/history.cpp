/*
 * Picks the dated snapshot in a folder that today's counts are measured against, streams a
 * snapshot for today, and prunes the folder once that one is in place. The calls run open(),
 * start_snapshot(), finish_snapshot(), commit(); the last two work on the file and writer that
 * start_snapshot() made, and return false without a writer. A step that fails leaves its reason in
 * failure_, while troubles the run can outlive collect in warnings_.
 */
#include "history/history.h"

#include <algorithm>
#include <utility>

#include "platform/file_system.h"
#include "platform/host_lookup.h"

namespace quorlix {

namespace {

constexpr std::string_view kSnapshotSuffix = ".snapshot";
// Goes after kSnapshotSuffix, so the name no longer ends in ".snapshot" and snapshot_days() passes
// it over.
constexpr std::string_view kSetAsideSuffix = ".set-aside";

History::Warning::Why why_of(SnapshotRead::Outcome outcome) {
  switch (outcome) {
    case SnapshotRead::Outcome::OtherVersion:
      return History::Warning::Why::OtherFormat;
    case SnapshotRead::Outcome::OtherBoard:
      return History::Warning::Why::OtherBoard;
    default:
      return History::Warning::Why::Damaged;
  }
}

}  // namespace

History::History(WindowSettings settings, std::string board, LocalDay today)
    : settings_(std::move(settings)), board_(std::move(board)), today_(today) {}

std::string History::path_of(LocalDay day) const {
  return settings_.history_folder + "/" + day.iso_date() + std::string(kSnapshotSuffix);
}

// Not const: it sweeps leftover temporaries and sets failure_ when the folder cannot be listed.
std::optional<std::vector<LocalDay>> History::snapshot_days() {
  platform::SystemError error;
  const std::optional<std::vector<std::string>> names =
      platform::folder_entry_names(settings_.history_folder, &error);
  if (!names) {
    failure_ = Failure{settings_.history_folder, error, false};
    return std::nullopt;
  }
  std::vector<LocalDay> days;
  for (const std::string& name : *names) {
    // A snapshot's temporary file that a run killed in the instant before its rename left:
    // a later day's run replaces another snapshot, so it sweeps them all.
    const std::size_t suffix = name.find(std::string(kSnapshotSuffix) + ".");
    if (name.starts_with('.') && suffix != std::string::npos) {
      // For ".2026-12-24.snapshot.ab" the suffix is found at 11, and the 19 characters from
      // position 1 give "2026-12-24.snapshot", the file the temporary was meant to replace.
      platform::remove_stale_temporaries(settings_.history_folder + "/" +
                                         name.substr(1, suffix - 1 + kSnapshotSuffix.size()));
      continue;
    }
    if (!name.ends_with(kSnapshotSuffix)) continue;
    const std::optional<LocalDay> day = LocalDay::from_iso_date(
        std::string_view(name).substr(0, name.size() - kSnapshotSuffix.size()));
    // A name without a real date before the suffix is left alone: not counted from, set aside or
    // removed.
    if (day) days.push_back(*day);
  }
  // open() and remove_unneeded() need this order: the last day that passes their test is the
  // newest, and front() is the oldest.
  std::sort(days.begin(), days.end());
  return days;
}

bool History::open() {
  platform::SystemError error;
  if (!platform::make_folder(settings_.history_folder, error)) {
    failure_ = Failure{settings_.history_folder, error, false};
    return false;
  }
  const std::optional<std::vector<LocalDay>> days = snapshot_days();
  if (!days) return false;
  // The newest day at least the window's days before today, else the oldest before it.
  std::optional<LocalDay> from;
  for (const LocalDay day : *days) {
    // With a window of 7 and today 20000, days 19990, 19993 and 19995 leave 19993: the last one is
    // only 5 days old.
    if (day.days_since_1970 + settings_.window_days <= today_.days_since_1970) from = day;
  }
  younger_ = !from;
  // The test against today leaves from empty when today's snapshot is the oldest there is, so a
  // second run on the first day still has no baseline.
  if (!from && !days->empty() && days->front() < today_) from = days->front();
  if (!from) return true;

  Snapshot snapshot;
  const SnapshotRead read = read_snapshot(path_of(*from), board_, snapshot);
  switch (read.outcome) {
    case SnapshotRead::Outcome::Read:
      // The day stored inside must be the one in the file's name; a snapshot renamed to another
      // date would give a window of the wrong length.
      if (snapshot.day == *from) {
        baseline_.emplace(std::move(snapshot));
        return true;
      }
      set_aside(*days, Warning::Why::Damaged);
      return true;
    // A refusal by the system says nothing about the contents, so the history stays as it is and
    // the run is told, instead of being set aside.
    case SnapshotRead::Outcome::Unreadable:
      failure_ = Failure{path_of(*from), read.error, false};
      return false;
    default:
      set_aside(*days, why_of(read.outcome));
      return true;
  }
}

void History::set_aside(const std::vector<LocalDay>& days, Warning::Why why) {
  // Every snapshot goes, not only the one found wrong: windows counted from what is left
  // of a history could not be told from a whole one's.
  for (const LocalDay day : days) {
    const std::string path = path_of(day);
    platform::SystemError error;
    std::string aside = path + std::string(kSetAsideSuffix);
    bool moved = platform::rename_to_new_name(path, aside, error);
    // Any failed rename moves on to the next name, ".set-aside.1" up to ".set-aside.99". A warning
    // for a day that could not be moved carries the last try's error, and the other days are still
    // tried.
    for (int n = 1; !moved && n < 100; ++n) {
      aside = path + std::string(kSetAsideSuffix) + "." + std::to_string(n);
      moved = platform::rename_to_new_name(path, aside, error);
    }
    warnings_.push_back(moved ? Warning{Warning::Kind::SetAside, path, aside, {}, why}
                              : Warning{Warning::Kind::NotSetAside, path, {}, error, why});
  }
  warnings_.push_back(Warning{Warning::Kind::StartsAnew, settings_.history_folder, {}, {}, why});
}

bool History::start_snapshot() {
  platform::ReplacementError error;
  std::optional<platform::ReplacementFile> created =
      platform::ReplacementFile::create(path_of(today_), error);
  if (!created) {
    failure_ = Failure{error.path.empty() ? path_of(today_) : error.path, error.error, true};
    return false;
  }
  file_.emplace(std::move(*created));
  // The writer keeps a reference to the file inside file_, so file_ is filled first and must
  // outlive the writer.
  writer_.emplace(*file_, board_, today_);
  return true;
}

bool History::finish_snapshot() {
  if (!writer_) return false;
  // finish() comes first, for it writes out the buffer, the count and the checksum that sync()
  // must cover.
  if (writer_->finish() && file_->sync()) return true;
  const platform::ReplacementError& error = file_->error();
  // Copied before abandon(), as error may refer into file_.
  failure_ = Failure{error.path.empty() ? path_of(today_) : error.path, error.error, true};
  file_->abandon();
  // Without a writer, commit() refuses, so a dropped snapshot cannot be put in place.
  writer_.reset();
  return false;
}

bool History::commit() {
  if (!writer_) return false;
  const bool written = file_->commit();
  if (!written) {
    const platform::ReplacementError& error = file_->error();
    failure_ = Failure{error.path.empty() ? path_of(today_) : error.path, error.error, true};
    file_->abandon();
    return false;
  }
  // Old snapshots go only after today's is in place. If the listing fails, they stay for a later
  // run to remove, and the failure_ it set is cleared below, since the commit itself succeeded.
  if (const std::optional<std::vector<LocalDay>> days = snapshot_days()) remove_unneeded(*days);
  failure_.reset();
  return true;
}

void History::remove_unneeded(const std::vector<LocalDay>& days) {
  // Tomorrow's window counts from a day no earlier than the newest one at least the
  // window's days before today; nothing older is counted from again.
  std::optional<LocalDay> keep_from;
  for (const LocalDay day : days) {
    if (day.days_since_1970 + settings_.window_days <= today_.days_since_1970) keep_from = day;
  }
  // While no snapshot is as old as the window, open() counts from the oldest, so none may go.
  if (!keep_from) return;
  for (const LocalDay day : days) {
    // With a window of 7 and today 20000, 19990 goes and 19993 stays: tomorrow needs a day no
    // later than 19994, and 19993 may still be the newest such.
    if (day >= *keep_from) break;
    platform::SystemError error;
    if (!platform::remove_file(path_of(day), error)) {
      warnings_.push_back(
          Warning{Warning::Kind::NotRemoved, path_of(day), {}, error, Warning::Why::Damaged});
    }
  }
}

}  // namespace quorlix
