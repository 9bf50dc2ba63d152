#pragma once
// Every text the program prints, in one place.
//
// The console messages go to standard output exactly as the BBS's callers and operators
// have always seen them, formatted for a DOS console: each line ends LF then CR, except the
// filebase open message, which a text stream wrote with CR LF, and the colour bulletin's
// open message, which ends in a bare LF. The lines on standard error are this program's
// own addition: one `quorlix: <what>: <why>` line per failure the system or the files give
// a reason for, and `quorlix: warning: ...` for what a run did but an operator should know.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bulletin/bulletin_style.h"
#include "platform/root_only.h"

namespace quorlix::messages {

inline constexpr std::string_view kBanner =
    "\n\rQuorlix - Top Downloaded bulletin generator\n\r\n\r";
inline constexpr std::string_view kUsage =
    "Usage: Quorlix pathname-to-kwix-dat number-of-files [IDs-to-exclude..]\n\r";
// After the usage line, for --help: where the manual is, what the environment sets, and
// the exit statuses. Every line fits 80 columns.
inline constexpr std::string_view kHelp =
    "\n\r"
    "The manual: man quorlix (on Windows, quorlix.html or quorlix.txt beside it)\n\r"
    "\n\r"
    "Environment:\n\r"
    "  TZ                      local time zone, POSIX form (unset: US Eastern time,\n\r"
    "                          EST5EDT,M4.1.0/2,M10.5.0/2)\n\r"
    "  QUORLIX_DRIVE_<letter>  host folder of a DOS drive the configuration names\n\r"
    "  QUORLIX_HISTORY         folder of the download history: set, PelmosW and\n\r"
    "                          PelmosWG list the downloads of the last days too\n\r"
    "  QUORLIX_WINDOW_DAYS     the days those span, 1 to 366 (unset: 7)\n\r"
    "\n\r"
    "Exit status: 0 when every bulletin was written, 1 after any failure\n\r";
inline constexpr std::string_view kBadEntries =
    "Incorrect entries value (has to be between 1 and 5000)\n\r";
inline constexpr std::string_view kBadExclusions =
    "Incorrect exclusion IDs (at most 20 IDs of at most 4 characters)\n\r";
// The spaces blank out the rest of the last progress line.
inline constexpr std::string_view kScanCompleted = "\rFilebase scanning completed            \n\r";
inline constexpr std::string_view kWriting = "Writing output files... ";
inline constexpr std::string_view kWritten = "OK!\n\r";

std::string unable_to_open(std::string_view path);
std::string error_opening_filebase(std::string_view path);
// The filebase messages of the scan and the writing start with a CR, so that they
// overwrite a progress line or the writing message.
std::string filebase_locked(std::string_view path);
std::string error_reading_filebase(std::string_view path);
std::string filebase_changed(std::string_view path);
// The open and write failures of the bulletin of that file name, which the console names in
// lower case.
std::string bulletin_open_failure(std::string_view file_name);
std::string bulletin_write_failure(std::string_view file_name);
std::string history_unreadable(std::string_view folder);
std::string history_unwritable(std::string_view path);

// One progress line, held in place so that the scan's progress allocates nothing.
struct ProgressLine {
  // Room for the longest: records appended after the count can take the value far past
  // 100, up to 0xFFFFFFFF x 100.
  std::array<char, 48> bytes{};
  std::size_t size = 0;

  std::string_view text() const { return {bytes.data(), size}; }
};

// The progress line before record `record_number` of `record_count` (at least 1): the
// percentage rounded to the nearest whole number, a half to the even one, at least two
// digits.
ProgressLine progress_line(std::uint64_t record_number, std::uint32_t record_count);

// `quorlix <version>` and a line end, for --version.
std::string version_line();

// Standard error: "quorlix: <what>: <why>" and "quorlix: warning: <text>", each a line.
std::string failure_line(std::string_view what, std::string_view why);
std::string warning_line(std::string_view text);

// The reasons the program itself finds, beside the system's own words.
inline constexpr std::string_view kFolder = "a folder, not a file";
inline constexpr std::string_view kNotRegularFile = "not a regular file";
inline constexpr std::string_view kNotFileOrPipe = "not a file or a pipe";
inline constexpr std::string_view kDriveMalformed = "a doubled or trailing separator";
inline constexpr std::string_view kLinkToNothing =
    "a link to a file that is not there: make the file, or remove the link";
inline constexpr std::string_view kHardLinks =
    "has other names (hard links), which writing it in place would change too";
// Why a root run would not use a path (platform/root_only.h), and what to do.
std::string not_root_only(const platform::NotRootOnly& found);
inline constexpr std::string_view kBulletinNotRegularFile =
    "not a regular file: a folder, a FIFO, a socket or a device other than the null device "
    "is never written to";
std::string locked(std::uint64_t waited_seconds);
std::string drive_missing(std::string_view variable, std::string_view folder);
std::string drive_ambiguous(std::string_view variable, std::string_view folder);
std::string fewer_records(std::uint64_t found, std::uint64_t counted);
std::string record_gone(std::uint64_t record_number);
std::string record_holds_another_file(std::uint64_t record_number);

inline constexpr std::string_view kWindowDaysVariable = "QUORLIX_WINDOW_DAYS";
std::string bad_window_days(std::string_view value);

// Warnings.
std::string entries_text_ignored(std::string_view argument, unsigned value);
std::string history_set_aside(std::string_view path, std::string_view as);
std::string history_not_set_aside(std::string_view path, std::string_view reason);
std::string history_starts_anew(std::string_view folder, std::string_view why);
std::string history_not_removed(std::string_view path, std::string_view reason);
inline constexpr std::string_view kHistoryDamaged = "was damaged";
inline constexpr std::string_view kHistoryOtherFormat = "was written in another format";
inline constexpr std::string_view kHistoryOtherBoard = "is another filebase's";
std::string written_in_place(std::string_view bulletin, std::string_view folder,
                             std::string_view reason);
std::string access_list_not_kept(std::string_view bulletin, std::string_view reason);

}  // namespace quorlix::messages
