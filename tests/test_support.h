#pragma once
// Shared test fixtures: temporary folders, filebase records and configuration files built
// byte by byte, the program run as a child process, and byte-exact comparison.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix::test {

// For the few tests of a behaviour that only one host family has: they skip elsewhere,
// saying why.
#ifdef _WIN32
inline constexpr bool kWindowsHost = true;
#else
inline constexpr bool kWindowsHost = false;
#endif

// Escape sequences and line ends named, for expected texts.
inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::string_view kConsoleEnd = "\n\r";
inline constexpr std::string_view kBanner =
    "\n\rQuorlix - Top Downloaded bulletin generator\n\r\n\r";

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

// One filebase record. Bytes the program must not interpret are filled with 0xEE.
struct RecordFields {
  std::string file_name;
  std::uint16_t download_count = 0;
  std::uint32_t last_download_time = 0;
  std::string id_code;
  // Up to ten lines, each padded with spaces to 45 bytes; missing lines are blank.
  std::vector<std::string> description;
};
std::string make_record(const RecordFields& fields);
// Records with the given counts, named FILE0000.ZIP on, each with a one-line description.
std::string make_filebase(const std::vector<std::uint16_t>& counts);

// A configuration file of 183 lines ending in `line_end`: line 41 `filebase_line`, line
// 61 `bbs_name_line`, line 183 `date_line`, the others filler.
std::string make_config(std::string_view filebase_line, std::string_view bbs_name_line,
                        std::string_view date_line, std::string_view line_end = "\r\n");

struct ProcessResult {
  // -1 when the child did not exit normally (a signal, a crash, the time limit) or could
  // not start.
  int exit_status = -1;
  std::string output;        // standard output, bytes as written
  std::string error_output;  // standard error, unless merged into `output`
};

struct ProcessOptions {
  std::string working_directory;
  // Environment changes: a value sets the variable, nothing unsets it.
  std::map<std::string, std::optional<std::string>> environment;
  // File-size limit in bytes for the child, if any (POSIX hosts).
  std::optional<std::uint64_t> file_size_limit;
  // File-creation mask for the child, if not the parent's (POSIX hosts).
  std::optional<unsigned> umask;
  // Stops the child after this many seconds (SIGALRM on POSIX hosts): a child that waits
  // for something then shows as one that did not exit normally.
  std::optional<unsigned> time_limit_seconds;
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
// quoted for the program's own splitting (config/dos_command_line.h).
ProcessResult run_quorlix(const std::vector<std::string>& arguments, const ProcessOptions& options);

// The built quorlix started without waiting for it, its standard input and output the
// null device (on Windows its standard error too, and no console), so that a test can end it at any
// moment as a watchdog or the OOM killer would: SIGKILL on POSIX hosts, TerminateProcess on
// Windows. The destructor ends and waits for a run still going.
class StartedQuorlix {
 public:
  // Nothing when the program cannot be started.
  static std::optional<StartedQuorlix> start(const std::vector<std::string>& arguments,
                                             const std::string& working_directory);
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

#ifdef _WIN32
// Runs the built quorlix with `arguments` as the rest of its command line, exactly as
// given, so that the program's own splitting of it shows.
ProcessResult run_quorlix_command_line(const std::wstring& arguments,
                                       const ProcessOptions& options);
#endif

// Runs another program in `working_directory` (the current one when empty), with its
// standard output and standard error caught together.
ProcessResult run_command(const std::vector<std::string>& argv,
                          const std::string& working_directory = {});

// True when an executable `program` is on PATH.
bool program_on_path(std::string_view program);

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

// `bulletin` with the text of its update time replaced, which differs between runs.
std::string without_time_stamp(std::string bulletin);

// Byte-exact comparison. On mismatch reports both lengths, the first differing offset
// and the bytes around it with control bytes escaped.
::testing::AssertionResult SameBytes(std::string_view expected, std::string_view actual);

// `text` with control and high bytes escaped (\r, \n, \x1b, \xcd), for messages.
std::string escaped(std::string_view text);

}  // namespace quorlix::test
