#pragma once
// Shared test fixtures: temporary folders, filebase records and configuration files built
// byte by byte, the program run as a child process, and byte-exact comparison. What is
// the same on every host is in test_support.cpp; each host keeps the rest in its own way
// (test_support_posix.cpp, test_support_windows.cpp), and what only one host family has
// is declared in test_support_posix.h or test_support_windows.h.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_state.h"
#include "platform/local_time.h"
#include "platform/system_error.h"

namespace quorlix::test {

// Escape sequences and line ends named, for expected texts.
inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::string_view kConsoleEnd = "\n\r";

// What the console shows of a run, as callers of the BBS have always had it: the banner
// first, the scan's last line, and the bulletins' step with its last word.
inline constexpr std::string_view kBanner =
    "\n\rQuorlix - Top Downloaded bulletin generator\n\r\n\r";
inline constexpr std::string_view kCompletionLine = "\rFilebase scanning completed            \n\r";
inline constexpr std::string_view kWriting = "Writing output files... ";
inline constexpr std::string_view kOk = "OK!\n\r";
inline constexpr std::string_view kBadEntries =
    "Incorrect entries value (has to be between 1 and 5000)\n\r";

// A filebase record's size, as the BBS writes them: the tests' own figure, not the
// program's.
inline constexpr std::uint64_t kRecordBytes = 567;
// 1995-05-09 06:13:20 UTC, the last download of every file make_filebase() writes.
inline constexpr std::uint32_t kMay1995 = 800'000'000;

// A BBS folder after a whole run in it: the BBS's two files and both bulletins, and no
// temporary file left.
inline const std::vector<std::string> kFolderAfterRun{"FILES.DAT", "KWIX.DAT", "Pelmos", "PelmosG"};

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// The path as the host's file functions take it: on Windows the bytes are decoded from
// the OEM code page, as the program decodes them, and a long path gets the \\?\ form.
std::filesystem::path host_path(const std::string& path);
// A name from the host as bytes, as the program sees it.
std::string bytes_of(const std::filesystem::path& path);

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Makes one folder; a failure fails the test.
void make_directory(const std::string& path);
// Names in `directory`, sorted, without "." and "..".
std::vector<std::string> list_directory(const std::string& directory);

// A file held open for writing the way the BBS holds its own, sharing everything with
// other openers, for tests that change a file under the program.
class BbsWriter {
 public:
  explicit BbsWriter(const std::string& path);
  ~BbsWriter();
  BbsWriter(const BbsWriter&) = delete;
  BbsWriter& operator=(const BbsWriter&) = delete;

  bool is_open() const { return handle_ != -1; }
  // Cuts or extends the file to `size` bytes (an extension reads as zeros).
  bool resize(std::uint64_t size);
  bool write_at(std::uint64_t offset, std::string_view bytes);

 private:
  std::intptr_t handle_ = -1;  // a descriptor, or a Windows HANDLE
};

// Cuts or extends the file at `path` to `size` bytes, as BbsWriter does.
bool resize_file(const std::string& path, std::uint64_t size);
// Adds `bytes` at the end of the file at `path` through a BbsWriter, as the BBS adds an
// upload's record; a failure fails the test.
void append_file(const std::string& path, std::string_view bytes);

// Byte `offset` of a patterned test file, so that a byte from the wrong place shows.
inline char pattern(std::uint64_t offset) { return static_cast<char>(offset * 7 % 251); }
// The patterned file's `size` bytes from `from` on.
std::string pattern_bytes(std::uint64_t from, std::uint64_t size);

// One filebase record. Bytes the program must not interpret are filled with 0xEE.
struct RecordFields {
  std::string file_name{};
  std::uint16_t download_count = 0;
  std::uint32_t last_download_time = 0;
  std::string id_code{};
  // Up to ten lines, each padded with spaces to 45 bytes; missing lines are blank.
  std::vector<std::string> description{};
};
std::string make_record(const RecordFields& fields);
// Records with the given counts, named FILE0000.ZIP on, each with a one-line description.
std::string make_filebase(const std::vector<std::uint16_t>& counts);

// A configuration file of 183 lines ending in `line_end`: line 41 `filebase_line`, line
// 61 `bbs_name_line`, line 183 `date_line`, the others filler.
std::string make_config(std::string_view filebase_line, std::string_view bbs_name_line,
                        std::string_view date_line, std::string_view line_end = "\r\n");

// Yesterday's bulletins, as a test leaves them in a BBS folder before a run that must
// not replace them, and the check that they are still there as they were.
inline constexpr std::string_view kOldPlain = "yesterday's plain bulletin\r\n";
inline constexpr std::string_view kOldColour = "yesterday's colour bulletin\r\n";
void write_old_bulletins(const std::string& folder);
::testing::AssertionResult OldBulletinsKept(const std::string& folder);

// A BBS in `folder` to run on: `KWIX.DAT <entries>`. Its configuration KWIX.DAT names
// FILES.DAT beside it and the BBS "Test BBS", dates month first; FILES.DAT holds
// `filebase`.
void write_test_bbs(const std::string& folder, std::string_view filebase);

struct ProcessResult {
  // -1 when the child did not exit normally (a signal, a crash, the time limit) or could
  // not start.
  int exit_status = -1;
  std::string output;        // standard output, bytes as written
  std::string error_output;  // standard error, unless merged into `output`
};

// Each member may be left out of a designated initializer.
struct ProcessOptions {
  std::string working_directory{};
  // Environment changes: a value sets the variable, nothing unsets it.
  std::map<std::string, std::optional<std::string>> environment{};
  // File-size limit in bytes for the child, if any (POSIX hosts).
  std::optional<std::uint64_t> file_size_limit{};
  // File-creation mask for the child, if not the parent's (POSIX hosts).
  std::optional<unsigned> umask{};
  // Stops the child after this many seconds (SIGALRM on POSIX hosts): a child that waits
  // for something then shows as one that did not exit normally.
  std::optional<unsigned> time_limit_seconds{};
  // Catches standard error in `output` too, interleaved as written, rather than in
  // `error_output`.
  bool merge_standard_error = false;
};

// Runs `argv` (argv[0] looked up on PATH unless it holds a slash), standard input from
// /dev/null (NUL), and waits for it. On Windows the arguments are quoted for the C
// runtime's splitting.
ProcessResult run_program(const std::vector<std::string>& argv, const ProcessOptions& options);

// `argv` of one of this build's own programs (quorlix, the example generator, an
// installed copy of quorlix), led by the emulator in a cross build, where the host cannot
// start them itself. A Windows suite runs inside its emulator: there `argv` stays as it is.
std::vector<std::string> built_program_command(std::vector<std::string> argv);

// Runs the built quorlix with `arguments` and waits for it. On Windows the arguments are
// quoted for the program's own splitting (rules/dos_command_line.h).
ProcessResult run_quorlix(const std::vector<std::string>& arguments, const ProcessOptions& options);

// The built quorlix started without waiting for it, its standard input and output the
// null device (on Windows its standard error too, and no console), so that a test can end it at any
// moment as a watchdog or the OOM killer would: SIGKILL on POSIX hosts, TerminateProcess on
// Windows. The destructor ends and waits for a run still going.
class StartedQuorlix {
 public:
  // Nothing when the program cannot be started.
  static std::optional<StartedQuorlix> start(
      const std::vector<std::string>& arguments, const std::string& working_directory,
      const std::map<std::string, std::optional<std::string>>& environment = {});
  StartedQuorlix(StartedQuorlix&& other) noexcept;
  StartedQuorlix& operator=(StartedQuorlix&&) = delete;
  StartedQuorlix(const StartedQuorlix&) = delete;
  StartedQuorlix& operator=(const StartedQuorlix&) = delete;
  ~StartedQuorlix();

  // Ends the run at once, with no chance to tidy up, and waits for it to be gone.
  void kill();
  // Waits for the run to end; its exit status, or -1 when it did not exit normally.
  int wait();
  // The process ID the OS gave the run.
  std::uint64_t id() const { return id_; }

 private:
  StartedQuorlix() = default;
  std::uint64_t id_ = 0;
  std::intptr_t process_ = -1;  // a pid on POSIX hosts, a process HANDLE on Windows
  int exit_status_ = -1;
};

// Runs another program in `working_directory` (the current one when empty), with its
// standard output and standard error caught together.
ProcessResult run_command(const std::vector<std::string>& argv,
                          const std::string& working_directory = {});

// True when an executable `program` is on PATH.
bool program_on_path(std::string_view program);

// Whether a run went all the way: exit status 0, its console ending "Writing output
// files... OK!".
::testing::AssertionResult RanWhole(const ProcessResult& result);

// This build's source folder, and its example generator's path, as the helpers here take
// paths (on Windows the names kept as the build gave them).
std::string source_folder();
std::string make_example_bbs_program();

// ---- What the hosts do their own way, asked where a test on every host needs it ----

// The size of the file at `path` as one open finds it, opened as a caller's program opens
// a bulletin, sharing everything; nothing when the open finds no file.
std::optional<std::uint64_t> size_as_opened(const std::string& path);

// This process's ID, as the OS gave it.
std::uint64_t this_process_id();

// The seed of a test's pseudo-random choices (kill moments, say): `fallback`, or the value
// of QUORLIX_TEST_SEED where it is set, so that a failure is made again at will. Printed.
unsigned test_seed(unsigned fallback);

// Makes the file at `path` look unwritten for `age`, as a temporary file a killed run left
// looks a while later.
void age_file(const std::string& path, std::chrono::hours age);

// How many runs the tests that start the program again and again make when not told:
// fewer on Windows, where each process start costs several times more (under wine most
// of all).
struct RepeatedRuns {
  int killed = 0;  // runs killed at random moments
  int read = 0;    // runs whose bulletins a caller opens all the while
};
RepeatedRuns default_repeated_runs();

// A clock that always reads the same second, 2023-11-14 22:13:20 UTC.
class FixedClock final : public platform::Clock {
 public:
  static constexpr std::int64_t kSecond = 1'700'000'000;
  std::int64_t now() override { return kSecond; }
};

// A clock at 15:00 UTC of a day of December 2025 and on, day 1 the first: the same local
// day in every zone from UTC-12 to UTC+8, for runs on days one after another.
class DayClock final : public platform::Clock {
 public:
  explicit DayClock(int day) : now_(kDayOne + std::int64_t{day - 1} * 86400) {}
  std::int64_t now() override { return now_; }

 private:
  static constexpr std::int64_t kDayOne = 1764601200;  // 2025-12-01 15:00 UTC
  std::int64_t now_;
};

// The state of the runs this process makes (app/run_state.h).
RunState& test_run_state();

// What a run in this process printed, and its exit status.
struct RunOutput {
  int status = -1;
  std::string console;
  std::string errors;  // standard error
};

// quorlix's run with `arguments`, in this process, in `folder`, on `clock` (a FixedClock
// when none). `on_console`, if given, is called with each write to the console as it is
// made, to do something to the run's files at a moment the run shows.
RunOutput run_in_process(const std::string& folder, const std::vector<std::string>& arguments,
                         const std::function<void(std::string_view)>& on_console = nullptr,
                         platform::Clock* clock = nullptr);

// Makes `folder` the current one for the life of the object, so that a run in this
// process finds a configuration's relative paths there.
class InFolder {
 public:
  explicit InFolder(const std::string& folder);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path saved_;
};

// The line standard error gets for a failure on `name`, a relative path looked for in
// `folder`: "quorlix: NAME (in FOLDER): REASON", the folder named as the host gives it
// back as the current one.
std::string reason_line(const std::string& folder, std::string_view name, std::string_view reason);

// Reads in this process failing as a dying disk or a dropped share makes them fail, for
// the life of the object: with `positioned`, every read at a position (the filebase's) of
// at most `largest` bytes that reaches byte `from` or past it; else every read from the
// current position (the configuration's). They fail with error().
class FailingReads {
 public:
  struct Which {
    bool positioned = true;
    std::uint64_t from = 0;
    std::uint64_t largest = UINT64_MAX;
  };
  explicit FailingReads(Which which);
  ~FailingReads();
  FailingReads(const FailingReads&) = delete;
  FailingReads& operator=(const FailingReads&) = delete;

  // The host's error for a read the disk could not do (EIO, ERROR_CRC).
  static platform::SystemError error();
  // The host's error for a file that is not there (ENOENT, ERROR_FILE_NOT_FOUND).
  static platform::SystemError missing_file_error();
  int failed() const { return failed_; }

  // For the stand-in reads: whether this one fails.
  bool fails(bool positioned, std::uint64_t offset, std::uint64_t size);

 private:
  Which which_;
  int failed_ = 0;
};

// Faults of the file system made in this process through the platform's call table, as any
// user can make them, on every host: for the life of the object, the calls that `fault`
// stands for fail with the host's own error for it, for files whose path holds
// `path_part` (a write, a sync or a mode set of a file opened by such a path too).
class InjectedFaults {
 public:
  enum class Fault {
    DiskFull,          // writes: no space left
    QuotaExceeded,     // writes: the user's quota spent
    NoInodeLeft,       // making a file: no room for one more (Windows: a full disk)
    ReadOnly,          // opening for writing, making, renaming: a read-only file system
    NoDescriptorLeft,  // every open: no descriptor or handle left
    ModeRefused,       // carrying a mode, owner or access list over: refused
  };
  InjectedFaults(Fault fault, std::string path_part);
  ~InjectedFaults();
  InjectedFaults(const InjectedFaults&) = delete;
  InjectedFaults& operator=(const InjectedFaults&) = delete;

  // The host's error for `fault` (ENOSPC, ERROR_DISK_FULL, ...).
  static platform::SystemError error_of(Fault fault);
  // How many calls failed so far.
  int failed() const { return failed_; }

  // For the stand-in calls.
  Fault fault() const { return fault_; }
  bool concerns(std::string_view path) const {
    return path.find(path_part_) != std::string_view::npos;
  }
  void count_failure() { ++failed_; }

 private:
  Fault fault_;
  std::string path_part_;
  int failed_ = 0;
};

// Sets (a value) or unsets (nothing) environment variables of this process for the life of
// the object, then puts back what they were.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& changes);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A build whose tests run several times slower than a native one: the sanitizers, or an
// emulated host.
#ifdef QUORLIX_SLOW_HOST
inline constexpr bool kSlowHost = true;
#else
inline constexpr bool kSlowHost = false;
#endif

// Sets "TZ" (nothing unsets it) for the life of the object, then puts back the value
// it had and lets the C library read it again.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::optional<std::string>& value);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// `bulletin` with the text of its update time, which differs between runs, blanked out
// with '#' to the end of its line, so that its length stays the bulletin's.
std::string without_time_stamp(std::string bulletin);

// Byte-exact comparison. On mismatch reports both lengths, the first differing offset
// and the bytes around it with control bytes escaped.
::testing::AssertionResult SameBytes(std::string_view expected, std::string_view actual);

// `text` with control and high bytes escaped (\r, \n, \x1b, \xcd), for messages.
std::string escaped(std::string_view text);

}  // namespace quorlix::test
