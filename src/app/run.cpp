/*
 * Takes a run from its arguments to its exit status: settings, filebase, number of files and
 * exclusions, then the scan and the bulletins. The steps go in that order and the first failure
 * ends the run, except that a history failure other than a root refusal waits until the top
 * downloads are written. The parts called here return results instead of printing, and the helpers
 * turn those into a console message and, where there is a reason, a line on standard error. Large
 * or shared data lives in RunState, including one wait budget that the settings, filebase, history
 * and bulletin steps all draw on.
 */
#include "app/run.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "app/entry_count.h"
#include "app/messages.h"
#include "bulletin/bulletin_writer.h"
#include "config/bbs_settings.h"
#include "filebase/exclusion_list.h"
#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "filebase/scan.h"
#include "history/history.h"
#include "history/window_ranking.h"
#include "history/window_settings.h"
#include "platform/host_lookup.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "rules/wait_budget.h"

namespace quorlix {

namespace {

// Warnings do not change the status: a run that only warned still returns this.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// The run's two outputs: the console, and standard error for the reasons.
class Report {
 public:
  // Keeps references to the two consoles, so both must outlive the report.
  explicit Report(const RunEnvironment& environment)
      : console_(environment.console), errors_(environment.errors) {}

  // Writes the text as it is, so the message must carry its own line end; why() and warn() add
  // theirs.
  void say(std::string_view text) { console_.write(text); }
  void why(std::string_view what, std::string_view reason) {
    errors_.write(messages::failure_line(what, reason));
  }
  void warn(std::string_view text) { errors_.write(messages::warning_line(text)); }

 private:
  platform::Console& console_;
  platform::Console& errors_;
};

// A path as a reason line names it: a relative one with the folder it was looked for in,
// the current folder itself by its own name.
std::string located(std::string_view path) {
  // Falls back to the bare "." when the current folder cannot be found out.
  if (path == ".") return platform::current_folder().value_or(".");
  // Dropped because the folder is added below: "./a.dat" run from /bbs reads "a.dat (in /bbs)".
  if (path.starts_with("./")) path.remove_prefix(2);
  std::string text(path);
  if (platform::is_absolute_path(path)) return text;
  // Without a known current folder the relative path is returned alone; a reason line is never
  // given up for it.
  if (const std::optional<std::string> folder = platform::current_folder()) {
    text.append(" (in ").append(*folder).append(")");
  }
  return text;
}

// An empty folder stands for the current one, and located() would otherwise print it as an empty
// name.
std::string folder_named(std::string_view folder) { return located(folder.empty() ? "." : folder); }

// What a reason line names: the path a root run refused, if it refused one, else `named`.
std::string named_or_refused(const std::optional<platform::NotRootOnly>& refused,
                             std::string named) {
  // The refused path can differ from the one asked for, and the reason that follows describes the
  // refused one, so the two must be named together.
  return refused ? located(refused->path) : std::move(named);
}

// Reads the budget from a default WaitSchedule, not from the run's own WaitBudget. If run() is
// ever given another schedule, this must change with it or the message states the wrong time. The
// cast drops any part of a second.
std::string locked_reason() {
  const auto budget = std::chrono::duration_cast<std::chrono::seconds>(WaitSchedule{}.budget);
  return messages::locked(static_cast<std::uint64_t>(budget.count()));
}

std::string settings_reason(const SettingsError& error) {
  switch (error.reason) {
    case SettingsError::Reason::Folder:
      return std::string(messages::kFolder);
    case SettingsError::Reason::NotRegularFile:
      return std::string(messages::kNotFileOrPipe);
    case SettingsError::Reason::Locked:
      return locked_reason();
    case SettingsError::Reason::NotRootOnly:
      // Dereferenced without a test: whoever sets this reason must fill in `not_root_only` too.
      // The same holds in the two other reason functions below.
      return messages::not_root_only(*error.not_root_only);
    // Leaves the switch for the system's own description of the error, which the cases above do
    // not use.
    case SettingsError::Reason::System:
      break;
  }
  return platform::describe(error.error);
}

std::string filebase_open_reason(const FilebaseOpenError& error) {
  switch (error.reason) {
    case FilebaseOpenError::Reason::Folder:
      return std::string(messages::kFolder);
    case FilebaseOpenError::Reason::NotRegularFile:
      return std::string(messages::kNotRegularFile);
    // The drive reasons need `drive_variable` and `drive_folder` filled in, since the text names
    // both.
    case FilebaseOpenError::Reason::DriveMissing:
      return messages::drive_missing(error.drive_variable, error.drive_folder);
    case FilebaseOpenError::Reason::DriveAmbiguous:
      return messages::drive_ambiguous(error.drive_variable, error.drive_folder);
    case FilebaseOpenError::Reason::DriveMalformed:
      return std::string(messages::kDriveMalformed);
    case FilebaseOpenError::Reason::NotRootOnly:
      return messages::not_root_only(*error.not_root_only);
    case FilebaseOpenError::Reason::System:
      break;
  }
  return platform::describe(error.error);
}

// The filebase as a reason line names it: the path opened, and a DOS path with the host
// file its drive's folder gave, if any.
std::string filebase_named(std::string_view given, std::string_view opened, bool drive_path) {
  // Leading spaces are dropped. For a path of spaces alone the search returns npos, and the
  // minimum turns that into the whole length, as removing more than the view holds is undefined.
  given.remove_prefix(std::min(given.find_first_not_of(' '), given.size()));
  // A DOS path with no separate host file is shown as written, since adding the host's current
  // folder to it would mislead.
  if (drive_path && (opened.empty() || opened == given)) return std::string(given);
  if (opened.empty() || opened == given) return located(given);
  // For example, D:\A.DAT opened as /srv/d/a.dat reads "D:\A.DAT (/srv/d/a.dat)".
  return std::string(given).append(" (").append(located(opened)).append(")");
}

std::string replacement_reason(const platform::ReplacementError& error) {
  switch (error.reason) {
    case platform::ReplacementError::Reason::NotRegularFile:
      return std::string(messages::kBulletinNotRegularFile);
    case platform::ReplacementError::Reason::LinkToNothing:
      return std::string(messages::kLinkToNothing);
    case platform::ReplacementError::Reason::HardLinks:
      return std::string(messages::kHardLinks);
    case platform::ReplacementError::Reason::NotRootOnly:
      return messages::not_root_only(*error.not_root_only);
    // Both reasons take the system's description below; None has no text of its own.
    case platform::ReplacementError::Reason::System:
    case platform::ReplacementError::Reason::None:
      break;
  }
  return platform::describe(error.error);
}

// The scan's progress lines, on the console as they come.
class ConsoleProgress final : public ScanProgress {
 public:
  // The count is fixed here, so records appended during the scan push the percentage past 100. It
  // must be at least 1 once before_record() is called, because progress_line() divides by it.
  ConsoleProgress(Report& report, std::uint32_t record_count)
      : report_(report), record_count_(record_count) {}
  void before_record(std::uint64_t record_number) override {
    // text() is a view into the temporary line, which lives until say() has returned; do not store
    // the view.
    report_.say(messages::progress_line(record_number, record_count_).text());
  }

 private:
  Report& report_;
  std::uint32_t record_count_;
};

// Why reading the filebase stopped the run, in the scan or in the writing.
enum class FilebaseFault { Locked, ReadFailed, Changed };

// Shared by the scan and the writing so that both word a fault alike. The console shows the path
// from the settings, while the reason line also shows the file really opened when that differs.
void report_filebase_fault(FilebaseFault fault, std::string_view reason, const Filebase& filebase,
                           const BbsSettings& settings, Report& report) {
  switch (fault) {
    case FilebaseFault::Locked:
      report.say(messages::filebase_locked(settings.filebase_path));
      break;
    case FilebaseFault::ReadFailed:
      report.say(messages::error_reading_filebase(settings.filebase_path));
      break;
    case FilebaseFault::Changed:
      report.say(messages::filebase_changed(settings.filebase_path));
      break;
  }
  // With false, a relative path opened just as given is named with its folder; an opened path that
  // differs, as a drive's host file does, appears in brackets.
  report.why(filebase_named(settings.filebase_path, filebase.opened_path(), false), reason);
}

// Reports why the scan stopped; true when it completed.
bool scan_reported(const ScanResult& scan, const Filebase& filebase, const BbsSettings& settings,
                   Report& report) {
  switch (scan.outcome) {
    case ScanResult::Outcome::Completed:
      report.say(messages::kScanCompleted);
      return true;
    case ScanResult::Outcome::Locked:
      report_filebase_fault(FilebaseFault::Locked, locked_reason(), filebase, settings, report);
      break;
    case ScanResult::Outcome::ReadFailed:
      report_filebase_fault(FilebaseFault::ReadFailed, platform::describe(scan.error), filebase,
                            settings, report);
      break;
    // The scan found fewer whole records than were counted at opening, so both numbers go into the
    // reason.
    case ScanResult::Outcome::Changed:
      report_filebase_fault(FilebaseFault::Changed,
                            messages::fewer_records(scan.records_found, filebase.record_count()),
                            filebase, settings, report);
      break;
  }
  return false;
}

void warn_of_notes(const BulletinsResult& written, const BulletinPair& pair, Report& report) {
  for (const BulletinStyle style : {BulletinStyle::Plain, BulletinStyle::Ansi}) {
    // Plain is at 0 and Ansi at 1; this must match the order in which the notes are filled, or a
    // warning names the wrong bulletin.
    const BulletinNote& note = written.notes[style == BulletinStyle::Plain ? 0 : 1];
    const std::string_view bulletin = pair.file_name(style);
    if (note.in_place) {
      report.warn(messages::written_in_place(bulletin, folder_named(note.in_place->folder),
                                             platform::describe(note.in_place->reason)));
    }
    // Tested apart from the note above, so one bulletin can give both warnings.
    if (note.access_list_not_kept) {
      report.warn(
          messages::access_list_not_kept(bulletin, platform::describe(*note.access_list_not_kept)));
    }
  }
}

// Reports how the writing of a pair went; true when both bulletins were written.
bool writing_reported(const BulletinsResult& written, const BulletinPair& pair,
                      const Filebase& filebase, const BbsSettings& settings, Report& report) {
  // Comes before the outcome is looked at, so a note on one bulletin is still shown when the other
  // one fails.
  warn_of_notes(written, pair, report);
  // The bulletin the outcome is about; just the open and write failures below use it.
  const std::string_view bulletin = pair.file_name(written.style);
  switch (written.outcome) {
    case BulletinsResult::Outcome::Written:
      return true;
    case BulletinsResult::Outcome::FilebaseLocked:
      report_filebase_fault(FilebaseFault::Locked, locked_reason(), filebase, settings, report);
      break;
    case BulletinsResult::Outcome::FilebaseReadFailed:
      report_filebase_fault(FilebaseFault::ReadFailed, platform::describe(written.read_error),
                            filebase, settings, report);
      break;
    // A ranked record can fail in two ways, by being gone or by holding another file, and
    // `changed_record_gone` picks the wording.
    case BulletinsResult::Outcome::FilebaseChanged:
      report_filebase_fault(FilebaseFault::Changed,
                            written.changed_record_gone
                                ? messages::record_gone(written.changed_record)
                                : messages::record_holds_another_file(written.changed_record),
                            filebase, settings, report);
      break;
    case BulletinsResult::Outcome::OpenFailed:
      report.say(messages::bulletin_open_failure(bulletin));
      // The console names the bulletin, but the reason names the path the replacement failed on.
      report.why(located(written.replacement.path), replacement_reason(written.replacement));
      break;
    case BulletinsResult::Outcome::WriteFailed:
      report.say(messages::bulletin_write_failure(bulletin));
      report.why(located(written.replacement.path), replacement_reason(written.replacement));
      break;
  }
  return false;
}

// Called after the history is opened and again after the commit, so warnings appear near the step
// that raised them.
void warn_of_history(History& history, Report& report) {
  for (const History::Warning& warning : history.take_warnings()) {
    switch (warning.kind) {
      case History::Warning::Kind::SetAside:
        // `other` is the name the file was set aside under; this kind of warning alone uses it.
        report.warn(messages::history_set_aside(located(warning.path), located(warning.other)));
        break;
      case History::Warning::Kind::NotSetAside:
        report.warn(messages::history_not_set_aside(located(warning.path),
                                                    platform::describe(warning.error)));
        break;
      case History::Warning::Kind::StartsAnew:
        // Any cause other than the two tested is worded as damage, so a new cause needs its own
        // branch here.
        report.warn(messages::history_starts_anew(
            located(warning.path),
            warning.why == History::Warning::Why::OtherBoard    ? messages::kHistoryOtherBoard
            : warning.why == History::Warning::Why::OtherFormat ? messages::kHistoryOtherFormat
                                                                : messages::kHistoryDamaged));
        break;
      case History::Warning::Kind::NotRemoved:
        report.warn(messages::history_not_removed(located(warning.path),
                                                  platform::describe(warning.error)));
        break;
    }
  }
}

// The `writing` flag picks between the two console messages, and `not_root_only`, when set,
// supplies both the path and the reason in place of the system error.
void report_history_failure(const History::Failure& failure, Report& report) {
  report.say(failure.writing ? messages::history_unwritable(failure.path)
                             : messages::history_unreadable(failure.path));
  report.why(named_or_refused(failure.not_root_only, located(failure.path)),
             failure.not_root_only ? messages::not_root_only(*failure.not_root_only)
                                   : platform::describe(failure.error));
}

// The run from the scan on, with the filebase open and the command line taken.
class Writing {
 public:
  Writing(const RunEnvironment& environment, Report& report)
      : environment_(environment),
        state_(environment.state),
        report_(report),
        output_{environment.clock, environment.local_time, environment.output_directory,
                &state_.wait} {}

  // The history, when the run keeps it: false when a root run may not use it, which stops
  // the run before anything is read or written. Any other failure of the history shows
  // after the top downloads.
  bool open_history(const std::optional<WindowSettings>& window, std::uint16_t entry_count) {
    // `history_` stays empty, which later tells scan_and_write() to stop after the top downloads.
    if (!window) return true;
    // The day is taken once, before the scan, so a run that passes midnight still counts under the
    // day it began.
    const LocalDay today = LocalDay::of(environment_.local_time.of(environment_.clock.now()));
    history_.emplace(*window, state_.settings->filebase_path, today, &state_.wait);
    // The snapshot is started only if the history opened. The ranking is made only if both worked,
    // so its presence is what later steps test for success.
    if (history_->open() && history_->start_snapshot()) {
      window_ranking_.emplace(*history_, entry_count, state_.exclusions, state_.window_ranking);
    }
    warn_of_history(*history_, report_);
    // Other failures stay recorded in `history_` and the run goes on. With an unreadable history
    // folder, for instance, the top downloads are still written, but history_finished() then
    // reports the failure and the status is 1.
    if (history_->failure() && history_->failure()->not_root_only) {
      report_history_failure(*history_->failure(), report_);
      return false;
    }
    return true;
  }

  // Needs the filebase open, the settings read and the exclusions filled, and open_history()
  // called first if the run keeps a history.
  int scan_and_write(std::uint16_t entry_count) {
    const BbsSettings& settings = *state_.settings;
    ConsoleProgress progress(report_, state_.filebase.record_count());
    // One pass over the filebase feeds both rankings; the null pointer means that no window
    // ranking is kept.
    const ScanResult scan =
        scan_filebase(state_.filebase, entry_count, state_.exclusions, state_.ranking, state_.table,
                      progress, window_ranking_ ? &*window_ranking_ : nullptr);
    // Returns before any bulletin is written, so a scan that stopped early leaves the bulletins as
    // they were.
    if (!scan_reported(scan, state_.filebase, settings, report_)) return kFailure;

    report_.say(messages::kWriting);
    // Leaves out the pair, title and empty-list text, which the window bulletins set for
    // themselves.
    const BulletinInputs inputs{state_.table, entry_count, settings, state_.filebase};
    if (!writing_reported(write_bulletins(inputs, output_, state_.listed), kTopDownloads,
                          state_.filebase, settings, report_)) {
      return kFailure;
    }
    // The top downloads are already written here, yet a history failure still fails the run and
    // withholds the OK message.
    if (history_ && !history_finished(entry_count)) return kFailure;
    report_.say(messages::kWritten);
    return kSuccess;
  }

 private:
  // After the top downloads were written: the window bulletins, when there is a snapshot to
  // count from, then today's snapshot. True when all went well.
  bool history_finished(std::uint16_t entry_count) {
    // The caller has checked that `history_` holds a value.
    History& history = *history_;
    // Tested from left to right, so finish_snapshot() is called only with a ranking made and no
    // failure recorded so far. A failure kept from open_history() is reported here.
    if (!window_ranking_ || history.failure() || !history.finish_snapshot()) {
      if (history.failure()) report_history_failure(*history.failure(), report_);
      return false;
    }
    // Without a baseline there is nothing to count from, so the window bulletins are skipped, but
    // today's snapshot is still committed below.
    if (const Baseline* baseline = history.baseline()) {
      const BbsSettings& settings = *state_.settings;
      // Fills the window table, so it must come before the bulletins are written from it.
      window_ranking_->finish(state_.window_table);
      // When the baseline does not span the full window, the text gives the baseline's date
      // instead of a number of days, so the bulletin does not claim more than was counted.
      const std::string span =
          history.spans_window_days()
              ? window_span(history.window_days())
              : window_span_since(baseline->day().bulletin_date(settings.date_order));
      // The title and the empty-list text are built from the same span and held in named strings
      // until write_bulletins() has returned.
      const std::string title = window_title(span);
      const std::string empty_list = window_empty_list(span);
      const BulletinInputs inputs{
          state_.window_table, entry_count, settings, state_.filebase, kWindow, title, empty_list};
      if (!writing_reported(write_bulletins(inputs, output_, state_.listed), kWindow,
                            state_.filebase, settings, report_)) {
        // Returns before the commit, so today's snapshot is not committed when the window
        // bulletins fail.
        return false;
      }
    }
    const bool committed = history.commit();
    // Warnings come out whether or not the commit worked, and ahead of its failure.
    warn_of_history(history, report_);
    // A commit that returns false must have recorded a failure, since it is dereferenced here
    // untested.
    if (!committed) report_history_failure(*history.failure(), report_);
    return committed;
  }

  // Members are set up in this order: `output_` takes an address through `state_`, so `state_`
  // must stay above it.
  const RunEnvironment& environment_;
  RunState& state_;
  Report& report_;
  BulletinOutput output_;
  std::optional<History> history_;
  // Built on the history, so it is declared after it and destroyed before it.
  std::optional<WindowRanking> window_ranking_;
};

// The run once the filebase is open: the entries value, the exclusions, the scan and the
// bulletins.
int run_with_filebase(std::span<const std::string_view> arguments,
                      const std::optional<WindowSettings>& window,
                      const RunEnvironment& environment, Report& report) {
  RunState& state = environment.state;
  // run() has made sure there are at least two arguments. The number is judged only now, so a bad
  // settings file or filebase is reported ahead of a bad number.
  const std::optional<EntryCount> entry_count = parse_entry_count(arguments[1]);
  if (!entry_count) {
    report.say(messages::kBadEntries);
    return kFailure;
  }
  if (entry_count->text_ignored) {
    // Only a warning: the run goes on with the number that was read.
    report.warn(messages::entries_text_ignored(arguments[1], entry_count->value));
  }
  // With just two arguments the rest is an empty span, which is valid and excludes nothing from
  // the command line.
  if (!fill_exclusion_list(arguments.subspan(2), state.exclusions)) {
    report.say(messages::kBadExclusions);
    return kFailure;
  }
  // Local to this function, so the history and its ranking are gone before run() closes the
  // filebase.
  Writing writing(environment, report);
  if (!writing.open_history(window, entry_count->value)) return kFailure;
  return writing.scan_and_write(entry_count->value);
}

}  // namespace

int run(std::span<const std::string_view> arguments, const RunEnvironment& environment) {
  Report report(environment);
  RunState& state = environment.state;
  // Set before anything that may wait. Later steps get its address, so time spent waiting for one
  // file leaves less for the next.
  state.wait = WaitBudget({}, &platform::pause_for);
  // Every command-line tool says what it is; no configuration file is named so.
  if (arguments.size() == 1 && arguments[0] == "--version") {
    // Returns before the banner, so the version line is the whole output.
    report.say(messages::version_line());
    return kSuccess;
  }
  report.say(messages::kBanner);
  if (arguments.size() < 2) {
    report.say(messages::kUsage);
    // Recognised only as the sole argument; followed by another one, "--help" is taken as the
    // settings path.
    if (arguments.size() == 1 && arguments[0] == "--help") {
      report.say(messages::kHelp);
      return kSuccess;
    }
    return kFailure;
  }
  // Read before any file is opened, so a bad number of days stops the run with nothing touched.
  const WindowSettingsRead window = read_window_settings(platform::environment_variable);
  if (window.bad_window_days) {
    report.why(messages::kWindowDaysVariable, messages::bad_window_days(*window.bad_window_days));
    return kFailure;
  }

  const std::string config_path(arguments[0]);
  SettingsError settings_error;
  // Kept in the state because the scan and the writing read the settings long after this call.
  state.settings = read_bbs_settings(config_path, settings_error, &state.wait);
  if (!state.settings) {
    report.say(messages::unable_to_open(config_path));
    report.why(named_or_refused(settings_error.not_root_only, located(config_path)),
               settings_reason(settings_error));
    return kFailure;
  }

  // A reference into the settings in the state, which must not be replaced while it is in use.
  const std::string& filebase_path = state.settings->filebase_path;
  FilebaseOpenError open_error;
  if (!state.filebase.open(filebase_path, open_error, &state.wait)) {
    report.say(messages::error_opening_filebase(filebase_path));
    // A refused path comes first, as the reason is about that path. Otherwise a non-empty
    // `drive_variable` marks the filebase path as a DOS path, which filebase_named() shows without
    // the current folder.
    report.why(open_error.not_root_only ? located(open_error.not_root_only->path)
                                        : filebase_named(filebase_path, open_error.opened_path,
                                                         !open_error.drive_variable.empty()),
               filebase_open_reason(open_error));
    return kFailure;
  }
  // The status is held so that the filebase is closed after success and failure alike.
  const int status = run_with_filebase(arguments, window.settings, environment, report);
  state.filebase.close();
  return status;
}

}  // namespace quorlix
