/*
 * Keeps a folder of dated snapshots and picks the one that today's counts are compared with.
 * open() lists the folder, tries the snapshots in counting order until one reads whole, and notes
 * which older ones that makes superfluous. start_snapshot(), finish_snapshot() and commit() then
 * run in that order to write today's file, put it in place and only afterwards remove the
 * superfluous ones. Errors that stop the work land in failure_, while those it can live with
 * collect in warnings_.
 */
#include "history/history.h"

#include <algorithm>
#include <utility>

#include "platform/file_system.h"
#include "platform/host_lookup.h"

namespace quorlix {

namespace {

constexpr std::string_view kSnapshotSuffix = ".snapshot";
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

// `today` is fixed here, so a run that passes midnight keeps one date for its file name and its
// window. `wait` may be null and is not owned; it has to outlive this object.
History::History(WindowSettings settings, std::string board, LocalDay today, WaitBudget* wait)
    : settings_(std::move(settings)), board_(std::move(board)), today_(today), wait_(wait) {}

std::string History::path_of(LocalDay day) const {
  return settings_.history_folder + "/" + day.iso_date() + std::string(kSnapshotSuffix);
}

// Nothing is returned, with failure_ set, only when the folder cannot be listed; an empty folder
// gives an empty list.
std::optional<std::vector<LocalDay>> History::snapshot_days() {
  platform::SystemError error;
  const std::optional<std::vector<std::string>> names =
      platform::folder_entry_names(settings_.history_folder, &error);
  if (!names) {
    failure_ = Failure{settings_.history_folder, error, false, {}};
    return std::nullopt;
  }
  std::vector<LocalDay> days;
  for (const std::string& name : *names) {
    // A snapshot's temporary file that a run killed in the instant before its rename left:
    // a later day's run replaces another snapshot, so it sweeps them all.
    const std::size_t suffix = name.find(std::string(kSnapshotSuffix) + ".");
    if (name.starts_with('.') && suffix != std::string::npos) {
      // Drops the leading dot and whatever follows the suffix: for ".2024-05-01.snapshot.x" the
      // suffix is found at 11, so 10 + 9 characters from position 1 give "2024-05-01.snapshot",
      // the target whose leftovers are swept.
      platform::remove_stale_temporaries(settings_.history_folder + "/" +
                                         name.substr(1, suffix - 1 + kSnapshotSuffix.size()));
      continue;
    }
    // Names that were set aside end in ".set-aside" or a number, so they drop out here and are not
    // tried again.
    if (!name.ends_with(kSnapshotSuffix)) continue;
    const std::optional<LocalDay> day = LocalDay::from_iso_date(
        std::string_view(name).substr(0, name.size() - kSnapshotSuffix.size()));
    if (day) days.push_back(*day);
  }
  // counting_order() relies on oldest first for both of its passes.
  std::sort(days.begin(), days.end());
  return days;
}

// With a window of 7, today 100 and snapshots of days 90, 93, 95, 98 and 100, the order is 93, 90,
// 95, 98.
std::vector<LocalDay> History::counting_order(const std::vector<LocalDay>& days) const {
  // Those at least the window's days old, newest first, then the younger ones, oldest
  // first; never today's.
  std::vector<LocalDay> order;
  for (std::size_t i = days.size(); i-- > 0;) {
    if (days[i].days_since_1970 + settings_.window_days <= today_.days_since_1970) {
      order.push_back(days[i]);
    }
  }
  for (const LocalDay day : days) {
    if (day.days_since_1970 + settings_.window_days > today_.days_since_1970 && day < today_) {
      order.push_back(day);
    }
  }
  return order;
}

bool History::open() {
  platform::SystemError error;
  std::optional<platform::NotRootOnly> not_root_only;
  if (!platform::make_folder(settings_.history_folder, error, not_root_only)) {
    failure_ = Failure{settings_.history_folder, error, false, std::move(not_root_only)};
    return false;
  }
  const std::optional<std::vector<LocalDay>> days = snapshot_days();
  if (!days) return false;
  const std::vector<LocalDay> order = counting_order(*days);
  bool damaged = false;
  for (std::size_t i = 0; i < order.size() && !baseline_; ++i) {
    Snapshot snapshot;
    const SnapshotRead read = read_snapshot(path_of(order[i]), board_, snapshot, wait_);
    switch (read.outcome) {
      case SnapshotRead::Outcome::Read:
        // A file whose recorded day differs from the one in its name falls through and is treated
        // as damaged, since its age could not be relied on.
        if (snapshot.day == order[i]) {
          baseline_.emplace(std::move(snapshot));
          break;
        }
        [[fallthrough]];
      case SnapshotRead::Outcome::Damaged:
        // Only this one: the others may be whole, and a window counted from one of them
        // is as right as from this one.
        set_aside(std::span(order).subspan(i, 1), Warning::Why::Damaged);
        damaged = true;
        break;
      case SnapshotRead::Outcome::Unreadable:
        // An unreadable file stays under its name and ends the search, unlike a damaged one, which
        // is renamed and passed over.
        failure_ = Failure{path_of(order[i]), read.error, false, read.not_root_only};
        return false;
      case SnapshotRead::Outcome::OtherVersion:
      case SnapshotRead::Outcome::OtherBoard:
        // Every snapshot goes: a history of another board or format is not this one's.
        set_aside(std::span(order).subspan(i), why_of(read.outcome));
        warnings_.push_back(Warning{
            Warning::Kind::StartsAnew, settings_.history_folder, {}, {}, why_of(read.outcome)});
        return true;
    }
  }
  if (!baseline_) {
    // A first run has nothing to try, so it starts without a baseline and without a warning.
    if (damaged) {
      warnings_.push_back(Warning{
          Warning::Kind::StartsAnew, settings_.history_folder, {}, {}, Warning::Why::Damaged});
    }
    return true;
  }
  // While the baseline is younger than the window, nothing is listed for removal.
  if (baseline_->day().days_since_1970 + settings_.window_days <= today_.days_since_1970) {
    for (const LocalDay day : *days) {
      if (day < baseline_->day()) unneeded_.push_back(day);
    }
  }
  return true;
}

void History::set_aside(std::span<const LocalDay> days, Warning::Why why) {
  for (const LocalDay day : days) {
    const std::string path = path_of(day);
    platform::SystemError error;
    std::string aside = path + std::string(kSetAsideSuffix);
    bool moved = platform::rename_to_new_name(path, aside, error);
    // Tries the plain name, then ".1" to ".99"; after 100 refusals the file stays put and the last
    // error is reported.
    for (int n = 1; !moved && n < 100; ++n) {
      aside = path + std::string(kSetAsideSuffix) + "." + std::to_string(n);
      moved = platform::rename_to_new_name(path, aside, error);
    }
    warnings_.push_back(moved ? Warning{Warning::Kind::SetAside, path, aside, {}, why}
                              : Warning{Warning::Kind::NotSetAside, path, {}, error, why});
  }
}

void History::fail_writing(const platform::ReplacementError& error) {
  // An error without a path of its own is reported against today's snapshot.
  failure_ = Failure{error.path.empty() ? path_of(today_) : error.path, error.error, true,
                     error.not_root_only};
}

bool History::start_snapshot() {
  platform::ReplacementError error;
  std::optional<platform::ReplacementFile> created =
      platform::ReplacementFile::create(path_of(today_), error, wait_);
  if (!created) {
    fail_writing(error);
    return false;
  }
  // The file must be in its final place before the writer is built on it.
  file_.emplace(std::move(*created));
  writer_.emplace(*file_, board_, today_);
  return true;
}

bool History::finish_snapshot() {
  if (!writer_) return false;
  if (writer_->finish() && file_->sync()) return true;
  // The error is taken before the file is abandoned, and dropping the writer makes a later
  // commit() return false.
  fail_writing(file_->error());
  file_->abandon();
  writer_.reset();
  return false;
}

bool History::commit() {
  if (!writer_) return false;
  if (!file_->commit()) {
    fail_writing(file_->error());
    return false;
  }
  // Reached only once today's snapshot is in place, so a failed commit removes nothing. A removal
  // that fails is just a warning.
  for (const LocalDay day : unneeded_) {
    platform::SystemError error;
    if (!platform::remove_file(path_of(day), error)) {
      warnings_.push_back(
          Warning{Warning::Kind::NotRemoved, path_of(day), {}, error, Warning::Why::Damaged});
    }
  }
  return true;
}

}  // namespace quorlix
