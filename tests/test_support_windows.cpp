// The Windows side of the test helpers: folders, child processes and the environment
// through the Windows API, paths decoded as the program decodes them.

#include "test_support_windows.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/windows_calls.h"
#include "platform/windows_names.h"

namespace quorlix::test {

namespace {

// Exit codes at and above this are NTSTATUS values of a crash or a forced end
// (0xC0000005 access violation, 0xC000013A Ctrl+C), as a signal is on POSIX hosts.
constexpr DWORD kFirstCrashStatus = 0xC0000000;

// Owns one Win32 handle and closes it once; copying is deleted because two owners would close the
// same value twice. Both null and INVALID_HANDLE_VALUE count as empty, since CreateFileW reports
// failure with the second.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  // Closes what is held before lending out the address, so it is for calls that fill in a new
  // handle; use get() to read the current one.
  HANDLE* out() {
    reset();
    return &handle_;
  }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  // Setting null afterwards lets a handle be closed early by hand, as run_line does with its write
  // ends, and the destructor still run.
  void reset() {
    if (valid()) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Quotes one argument so that the receiving program's splitting gives it back.
enum class Splitting { CRuntime, Dos };

// Examples: a\b c becomes "a\b c" under CRuntime but "a\\b c" under Dos. An inner quote after one
// backslash is written as three backslashes and the quote under both rules: a doubled pair, then
// the escape of the quote.
std::wstring quoted(const std::wstring& argument, Splitting splitting) {
  // An argument needing no quotes passes unchanged, backslashes included, under both rules. An
  // empty one must be quoted or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      // A run of backslashes is only counted here, since how it is written depends on the
      // character that ends it.
      ++backslashes;
      continue;
    }
    // The C runtime doubles backslashes only before a quote; the DOS rule reads every
    // pair as one.
    const bool doubled = c == L'"' || splitting == Splitting::Dos;
    text.append(doubled ? 2 * backslashes : backslashes, L'\\');
    backslashes = 0;
    if (c == L'"') text += L'\\';
    text += c;
  }
  text.append(2 * backslashes, L'\\');
  return text + L"\"";
}

// Needs at least one element in `argv`. run_split checks for that, and the quorlix runners always
// put the program first.
std::wstring command_line(const std::vector<std::string>& argv, Splitting splitting) {
  // The program's name follows the C runtime's rule in both: quotes only group.
  std::wstring line = L"\"" + platform::wide_path(argv[0]) + L"\"";
  for (std::size_t i = 1; i < argv.size(); ++i) {
    line += L' ';
    line += quoted(platform::wide_path(argv[i]), splitting);
  }
  return line;
}

// Environment names are not case-sensitive, and CreateProcessW wants them sorted so.
struct NameOrder {
  // As the map's ordering this also makes Path and PATH the same key, so a change replaces the
  // inherited variable whatever its spelling.
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
  }
};

// This process's environment with `changes` made, as CreateProcessW takes it.
std::wstring environment_block(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::wstring, std::wstring, NameOrder> variables;
  wchar_t* block = ::GetEnvironmentStringsW();
  // The block is a row of null-terminated strings closed by an empty one. A null block from a
  // failed call skips the loop.
  for (const wchar_t* entry = block; entry && *entry; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text = entry;
    // Names such as =C: (the current folder of each drive) begin with their '='.
    const std::size_t equals = text.find(L'=', 1);
    if (equals == std::wstring_view::npos) continue;
    variables.emplace(std::wstring(text.substr(0, equals)), std::wstring(text.substr(equals + 1)));
  }
  ::FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    const std::wstring wide = platform::wide_from_oem(name);
    // Erased first because emplace keeps an existing entry. A change without a value therefore
    // just removes the variable.
    variables.erase(wide);
    // The value goes through wide_path, so that a path made by build_path gets back letters the
    // OEM code page lacks.
    if (value) variables.emplace(wide, platform::wide_path(*value));
  }
  std::wstring result;
  for (const auto& [name, value] : variables) result += name + L"=" + value + L'\0';
  // One more null closes the block: a single variable A=1 gives A=1, null, null.
  result += L'\0';
  return result;
}

// Runs the line to its end and collects both outputs. `exit_status` is assigned only when the
// process ended by itself with a code below kFirstCrashStatus; a failed start, a crash or the time
// limit leaves it as ProcessResult sets it up. An empty `program` lets CreateProcessW take the
// name from the line.
ProcessResult run_line(const std::wstring& program, std::wstring line,
                       const ProcessOptions& options) {
  ProcessResult result;
  // Fails the test instead of running without the limits it asked for.
  if (options.file_size_limit || options.umask) {
    ADD_FAILURE() << "a file-size limit and a umask exist on POSIX hosts only";
    return result;
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle read_end;
  Handle write_end;
  Handle error_read_end;
  Handle error_write_end;
  // Both ends of a pipe are created inheritable, then the read end is withdrawn, so that the child
  // gets the write ends only.
  if (!::CreatePipe(read_end.out(), write_end.out(), &inheritable, 0) ||
      !::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0) ||
      !::CreatePipe(error_read_end.out(), error_write_end.out(), &inheritable, 0) ||
      !::SetHandleInformation(error_read_end.get(), HANDLE_FLAG_INHERIT, 0)) {
    return result;
  }
  // With NUL as its standard input, a child that reads gets end of file at once and does not wait
  // for a keyboard.
  Handle null_input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, OPEN_EXISTING, 0, nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input.get();
  startup.hStdOutput = write_end.get();
  // When merged, both streams share one pipe and arrive in the order written; nothing is written
  // to the error pipe, so `error_output` stays empty.
  startup.hStdError = options.merge_standard_error ? write_end.get() : error_write_end.get();
  std::wstring environment = environment_block(options.environment);
  const std::wstring folder = platform::wide_path(options.working_directory);
  PROCESS_INFORMATION process{};
  std::fflush(nullptr);
  // CreateProcessW may write into the command line, hence the by-value `line` and its data().
  // Handle inheritance must be on for the child to receive the three standard handles.
  const BOOL started =
      ::CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr,
                       TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                       folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  // This process's write ends must be closed before reading: ReadFile reports the end of a pipe
  // only when its last write handle is gone, so the readers would otherwise never finish.
  write_end.reset();
  error_write_end.reset();
  if (!started) return result;
  Handle process_handle(process.hProcess);
  Handle thread_handle(process.hThread);

  const auto read_all = [](HANDLE pipe, std::string& sink) {
    char buffer[65536];
    DWORD got = 0;
    // A failed read is the normal end here: it is how a pipe reports that all its writers have
    // closed.
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      sink.append(buffer, got);
    }
  };
  // Both pipes are drained while the main thread waits. A child that fills one pipe's buffer
  // blocks until someone reads it, so waiting first, or reading one pipe after the other, could
  // hang. Each thread appends to a string of its own, which is read only after the joins, so no
  // lock is needed.
  std::thread reader([&] { read_all(read_end.get(), result.output); });
  std::thread error_reader([&] { read_all(error_read_end.get(), result.error_output); });
  // The option is in seconds, the wait in milliseconds: 30 becomes 30000. Without a limit the wait
  // is endless.
  const DWORD limit = options.time_limit_seconds ? *options.time_limit_seconds * 1000 : INFINITE;
  bool stopped = false;
  // TerminateProcess only requests the end, so a second wait follows until the process is really
  // gone.
  if (::WaitForSingleObject(process_handle.get(), limit) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_handle.get(), kFirstCrashStatus);
    ::WaitForSingleObject(process_handle.get(), INFINITE);
    stopped = true;
  }
  reader.join();
  error_reader.join();
  DWORD exit_code = 0;
  // An exit code of 3 is passed on as 3; 0xC0000005 is not below the bound and leaves the status
  // unassigned.
  if (!stopped && ::GetExitCodeProcess(process_handle.get(), &exit_code) &&
      exit_code < kFirstCrashStatus) {
    result.exit_status = static_cast<int>(exit_code);
  }
  return result;
}

// Chooses how the program is found, then hands over to run_line. An empty `argv` gives an empty
// result, because the lines below read its first element.
ProcessResult run_split(const std::vector<std::string>& argv, const ProcessOptions& options,
                        Splitting splitting) {
  if (argv.empty()) return {};
  // A name without a folder is looked up on PATH by CreateProcessW itself.
  const bool has_folder = argv[0].find_first_of("\\/:") != std::string::npos;
  return run_line(has_folder ? platform::wide_path(argv[0]) : std::wstring(),
                  command_line(argv, splitting), options);
}

// Keeps an unset TZ (no value) apart from one set to some text, so that ScopedTimeZone can restore
// either state.
std::optional<std::string> time_zone_variable() {
  const std::optional<std::wstring> value = platform::environment_value(L"TZ");
  return value ? std::optional<std::string>(platform::oem_from_wide(*value)) : std::nullopt;
}

// A null value deletes the variable. The converted string is a temporary that lives until the call
// has returned, so its c_str() stays valid for it.
void set_time_zone_variable(const std::optional<std::string>& value) {
  ::SetEnvironmentVariableW(L"TZ", value ? platform::wide_from_oem(*value).c_str() : nullptr);
}

}  // namespace

// Always in the \\?\ form, so that a folder's walk (remove_all) reaches names deeper
// than the classic limit of 260 characters too.
std::filesystem::path host_path(const std::string& path) {
  const std::wstring full = platform::full_path(platform::windows_path(path));
  if (full.starts_with(L"\\\\")) return full;  // already \\?\ or a share
  // C:\t\a becomes \\?\C:\t\a.
  return L"\\\\?\\" + full;
}

std::string bytes_of(const std::filesystem::path& path) {
  return platform::oem_from_wide(path.wstring());
}

namespace {

// The bytes of `name`, which the program's file calls open as `name` even where the OEM
// code page lacks some of its letters: they look for such names among the QUORLIX_
// variables of the environment, as they look for a drive folder's (platform/windows_names.h).
std::string named_for_the_program(const std::wstring& name) {
  // Numbers the variables so that each name needing one gets its own. They are never removed, and
  // child processes receive them through environment_block.
  static unsigned given = 0;
  const std::string bytes = platform::oem_from_wide(name);
  // The round trip shows whether the code page can hold the name; one that comes back unchanged
  // needs no variable.
  if (platform::wide_from_oem(bytes) != name) {
    const std::wstring variable = L"QUORLIX_TEST_NAME_" + std::to_wstring(given++);
    ::SetEnvironmentVariableW(variable.c_str(), name.c_str());
  }
  return bytes;
}

}  // namespace

std::string build_path(const wchar_t* typed) { return named_for_the_program(typed); }

std::string source_folder() { return QUORLIX_SOURCE_DIR; }
std::string make_example_bbs_program() { return QUORLIX_MAKE_EXAMPLE_BBS; }

// Asks the opened file itself for its size. Sharing reads, writes and deletion lets this work
// while another process has the file open for writing; a failed open or measurement gives no
// value.
std::optional<std::uint64_t> size_as_opened(const std::string& path) {
  const HANDLE file = ::CreateFileW(platform::windows_path(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  const bool measured = ::GetFileSizeEx(file, &size) != 0;
  ::CloseHandle(file);
  if (!measured) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::uint64_t this_process_id() { return ::GetCurrentProcessId(); }

RepeatedRuns default_repeated_runs() { return {.killed = 40, .read = 60}; }

// In QUORLIX_TEST_TMPDIR when it is set, else in the user's temporary folder.
TempDir::TempDir() {
  // Forward slashes, as the tests join names with them; changed before the name becomes
  // bytes, where a 0x5C may be the second byte of a character in an East Asian code page.
  static const std::string folder = [] {
    // A variable that is unset and one that is empty are treated alike. The folder is worked out
    // once per process, so changing the variable later has no effect.
    std::wstring base = platform::environment_value(L"QUORLIX_TEST_TMPDIR").value_or(L"");
    wchar_t temporary[MAX_PATH + 1] = {};
    if (base.empty() && ::GetTempPathW(MAX_PATH + 1, temporary) > 0) base = temporary;
    std::replace(base.begin(), base.end(), L'\\', L'/');
    // The closing slash lets the folder and the generated name simply be joined below.
    if (!base.empty() && base.back() != L'/') base += L'/';
    return named_for_the_program(base);
  }();
  // Shared by all TempDir objects of the process, so two made within the same clock tick still get
  // different names. The process id keeps suites running side by side apart, and the tick count
  // tells a reused id from its earlier owner.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "quorlix-test-%lu-%u-%lu",
                  static_cast<unsigned long>(::GetCurrentProcessId()), counter++,
                  static_cast<unsigned long>(::GetTickCount()));
    const std::string path = folder + name;
    // CreateDirectoryW fails on an existing name, so creating the folder is also what claims it;
    // checking beforehand would leave a gap between the two.
    if (::CreateDirectoryW(platform::windows_path(path).c_str(), nullptr)) {
      path_ = path;
      return;
    }
    // Only a name already taken is worth another try, and each try advances `counter`. Other
    // errors would just repeat.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  ADD_FAILURE() << "cannot make a temporary folder in " << folder;
}

// Through the API itself: the C runtime's file functions stop at 260 characters.
void write_file(const std::string& path, std::string_view bytes) {
  const HANDLE file = ::CreateFileW(platform::windows_path(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  // A partial write counts as a failure too. A file that already existed has been emptied by
  // CREATE_ALWAYS.
  const bool ok =
      file != INVALID_HANDLE_VALUE &&
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  if (!ok) ADD_FAILURE() << "cannot write " << path << ": error " << ::GetLastError();
}

// A file that cannot be opened gives an empty string, just as an empty file does; size_as_opened
// tells the two apart.
std::string read_file(const std::string& path) {
  const HANDLE file = ::CreateFileW(platform::windows_path(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string content;
  if (file == INVALID_HANDLE_VALUE) return content;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    content.append(buffer, got);
  }
  ::CloseHandle(file);
  return content;
}

namespace {

// Walks the folder itself: the C++ library's remove_all gives up on names deeper than
// the classic limit of 260 characters.
void remove_tree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry{};
  const HANDLE listing = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // Without skipping these two entries the recursion would go into the same folder, or its
      // parent, again.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        remove_tree(path);
      } else {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file too
        ::DeleteFileW(path.c_str());
      }
    } while (::FindNextFileW(listing, &entry));
    ::FindClose(listing);
  }
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

TempDir::~TempDir() {
  // The path is empty when the constructor could not make a folder, and then there is nothing to
  // remove.
  if (!path_.empty()) remove_tree(host_path(path_).wstring());
}

ProcessResult run_program(const std::vector<std::string>& argv, const ProcessOptions& options) {
  return run_split(argv, options, Splitting::CRuntime);
}

// Quotes by the Dos rule, in which pairs of backslashes are read as one everywhere, where
// run_program uses the C runtime's rule.
ProcessResult run_quorlix(const std::vector<std::string>& arguments,
                          const ProcessOptions& options) {
  std::vector<std::string> argv{QUORLIX_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_split(argv, options, Splitting::Dos);
}

// Unlike run_line it returns as soon as the process runs and makes no pipes, so nobody has to
// drain any output. The process handle passes to the returned object, where wait() closes it; a
// failed start gives no value.
std::optional<StartedQuorlix> StartedQuorlix::start(
    const std::vector<std::string>& arguments, const std::string& working_directory,
    const std::map<std::string, std::optional<std::string>>& environment) {
  std::vector<std::string> argv{QUORLIX_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::wstring line = command_line(argv, Splitting::Dos);
  const std::wstring program = platform::wide_path(QUORLIX_BINARY);
  const std::wstring folder = platform::wide_path(working_directory);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Opened for reading and writing, so that this one handle serves as all three standard streams.
  Handle null_device(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                   0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device.get();
  startup.hStdOutput = null_device.get();
  startup.hStdError = null_device.get();
  PROCESS_INFORMATION process{};
  std::fflush(nullptr);
  // Without a console: under wine the console helper of a run killed before it attached
  // outlives it, holding the suite's own output open.
  std::wstring block = environment_block(environment);
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, block.data(), folder.c_str(),
                        &startup, &process)) {
    return std::nullopt;
  }
  ::CloseHandle(process.hThread);
  StartedQuorlix started;
  started.id_ = process.dwProcessId;
  // The handle is kept as an integer, with -1 meaning that none is held.
  started.process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  return started;
}

// Ends with wait(), which closes the handle and records -1, because the forced exit code equals
// kFirstCrashStatus. If the process had already ended by itself, the termination has no effect and
// its own exit code is recorded. After a wait this does nothing.
void StartedQuorlix::kill() {
  if (process_ == -1) return;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the member holds a HANDLE on Windows
  (void)::TerminateProcess(reinterpret_cast<HANDLE>(process_), kFirstCrashStatus);
  (void)wait();
}

int StartedQuorlix::wait() {
  if (process_ == -1) return exit_status_;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the member holds a HANDLE on Windows
  const Handle process(reinterpret_cast<HANDLE>(std::exchange(process_, -1)));
  DWORD exit_code = 0;
  exit_status_ = ::WaitForSingleObject(process.get(), INFINITE) == WAIT_OBJECT_0 &&
                         ::GetExitCodeProcess(process.get(), &exit_code) &&
                         exit_code < kFirstCrashStatus
                     ? static_cast<int>(exit_code)
                     : -1;
  return exit_status_;
}

// Only the program's name is quoted; `arguments` follows after one space, with its own quotes and
// repeated spaces kept.
ProcessResult run_quorlix_command_line(const std::wstring& arguments,
                                       const ProcessOptions& options) {
  const std::wstring program = platform::wide_path(QUORLIX_BINARY);
  return run_line(program, L"\"" + program + L"\" " + arguments, options);
}

namespace {

HANDLE handle_of(std::intptr_t handle) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle is kept as an integer
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

// Opens an existing file and never creates one. A failed open stores INVALID_HANDLE_VALUE, which
// is -1 as an integer and which the destructor skips. The sharing flags let a program under test
// have the file open meanwhile.
BbsWriter::BbsWriter(const std::string& path)
    : handle_(reinterpret_cast<std::intptr_t>(
          ::CreateFileW(platform::windows_path(path).c_str(), GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, 0, nullptr))) {}

BbsWriter::~BbsWriter() {
  if (handle_ != -1) ::CloseHandle(handle_of(handle_));
}

// Cuts or extends the file by moving its pointer and ending the file there. The moved pointer does
// not matter to write_at, which names its own offset.
bool BbsWriter::resize(std::uint64_t size) {
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(handle_of(handle_), end, nullptr, FILE_BEGIN) &&
         ::SetEndOfFile(handle_of(handle_));
}

bool BbsWriter::write_at(std::uint64_t offset, std::string_view bytes) {
  // The handle is not opened for overlapped use, so this structure only carries the position and
  // the write still completes before returning. An offset of 4 GiB + 16 splits into OffsetHigh 1
  // and Offset 16.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD written = 0;
  return ::WriteFile(handle_of(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     &at) &&
         written == bytes.size();
}

// .exe is added only to a name without an extension. Zero means not found; a result too long for
// the buffer still returns a length and so counts as found.
bool program_on_path(std::string_view program) {
  const std::wstring name = platform::wide_from_oem(program);
  wchar_t found[MAX_PATH + 1];
  return ::SearchPathW(nullptr, name.c_str(), L".exe", MAX_PATH + 1, found, nullptr) != 0;
}

ScopedEnvironment::ScopedEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  for (const auto& [name, value] : changes) {
    const std::wstring wide = platform::wide_from_oem(name);
    const std::optional<std::wstring> old = platform::environment_value(wide);
    // The old value is saved before the change, with no value for a variable that was unset, so
    // that the destructor deletes it again.
    saved_[name] = old ? std::optional<std::string>(platform::oem_from_wide(*old)) : std::nullopt;
    ::SetEnvironmentVariableW(wide.c_str(),
                              value ? platform::wide_from_oem(*value).c_str() : nullptr);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) {
    ::SetEnvironmentVariableW(platform::wide_from_oem(name).c_str(),
                              value ? platform::wide_from_oem(*value).c_str() : nullptr);
  }
}

ScopedTimeZone::ScopedTimeZone(const std::optional<std::string>& value)
    : saved_(time_zone_variable()) {
  set_time_zone_variable(value);
}

ScopedTimeZone::~ScopedTimeZone() { set_time_zone_variable(saved_); }

namespace {

// The hook is a plain function and cannot carry an object, so it finds the current one here. That
// allows one FailingReads at a time.
FailingReads* failing_reads = nullptr;
platform::WindowsCalls calls_before_failing;

BOOL WINAPI failing_read_file(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got,
                              LPOVERLAPPED at) {
  // Without an OVERLAPPED the read is at the file's own pointer, whose position is unknown here,
  // so 0 is passed; the first argument of fails() tells the two kinds apart.
  const std::uint64_t offset =
      at == nullptr ? 0 : (std::uint64_t{at->OffsetHigh} << 32) | at->Offset;
  if (failing_reads->fails(at != nullptr, offset, size)) {
    if (got != nullptr) *got = 0;
    ::SetLastError(ERROR_CRC);
    return FALSE;
  }
  // Goes through the saved table; the live one holds this very function and would call it again
  // without end.
  return calls_before_failing.read_file(file, buffer, size, got, at);
}

}  // namespace

FailingReads::FailingReads(Which which) : which_(which) {
  // The table is saved and the object published before the hook goes in, as the hook uses both.
  calls_before_failing = platform::windows_calls();
  failing_reads = this;
  platform::windows_calls().read_file = &failing_read_file;
}

FailingReads::~FailingReads() {
  platform::windows_calls() = calls_before_failing;
  failing_reads = nullptr;
}

namespace {

// The same arrangement as for FailingReads: the hooks reach the live object through this pointer,
// so one InjectedFaults exists at a time.
InjectedFaults* injected = nullptr;
platform::WindowsCalls calls_before_injection;
// The handles open on files the faults concern.
std::set<HANDLE> concerned_handles;

// Fails the call with `fault`'s error when `applies`.
bool injected_failure(bool applies) {
  if (!applies) return false;
  // Counted before the error is set, so that nothing comes between SetLastError and the caller's
  // return.
  injected->count_failure();
  ::SetLastError(InjectedFaults::error_of(injected->fault()).code);
  return true;
}

HANDLE WINAPI injected_create_file(LPCWSTR name, DWORD access, DWORD sharing,
                                   LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                   HANDLE template_file) {
  using Fault = InjectedFaults::Fault;
  const Fault fault = injected->fault();
  const bool matches = injected->concerns(platform::oem_from_wide(name));
  // These dispositions can create a file. OPEN_ALWAYS counts even when the file exists, since only
  // the request is looked at.
  const bool makes =
      disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  const bool writes = makes || (access & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0;
  // NoInodeLeft stops opens that may create, ReadOnly stops those that may create or write, and
  // NoDescriptorLeft stops every matching open. Under ReadOnly, OPEN_EXISTING with GENERIC_READ
  // goes through. The other faults let the open succeed and strike later, at a write or a security
  // change.
  if (injected_failure(matches && ((fault == Fault::NoInodeLeft && makes) ||
                                   (fault == Fault::ReadOnly && writes) ||
                                   fault == Fault::NoDescriptorLeft))) {
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = calls_before_injection.create_file(name, access, sharing, security,
                                                           disposition, flags, template_file);
  // Later calls carry only a handle and no name, so the match is remembered here.
  if (handle != INVALID_HANDLE_VALUE && matches) concerned_handles.insert(handle);
  return handle;
}

BOOL WINAPI injected_close_handle(HANDLE handle) {
  // Windows reuses handle values, so a closed one left in the set could make calls on an unrelated
  // file fail. It is removed before closing, while the value still belongs to this file.
  concerned_handles.erase(handle);
  return calls_before_injection.close_handle(handle);
}

BOOL WINAPI injected_write_file(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                                LPOVERLAPPED at) {
  using Fault = InjectedFaults::Fault;
  const Fault fault = injected->fault();
  // A write is judged by its handle alone, so one opened before the faults were set up is not
  // affected.
  if (injected_failure(concerned_handles.count(file) > 0 &&
                       (fault == Fault::DiskFull || fault == Fault::QuotaExceeded))) {
    if (written != nullptr) *written = 0;
    return FALSE;
  }
  return calls_before_injection.write_file(file, bytes, size, written, at);
}

BOOL WINAPI injected_move_file(LPCWSTR from, LPCWSTR to, DWORD flags) {
  // Either name is enough for a match, as a move changes the folder at both ends.
  if (injected_failure(injected->fault() == InjectedFaults::Fault::ReadOnly &&
                       (injected->concerns(platform::oem_from_wide(from)) ||
                        injected->concerns(platform::oem_from_wide(to))))) {
    return FALSE;
  }
  return calls_before_injection.move_file(from, to, flags);
}

DWORD WINAPI injected_set_security_info(HANDLE handle, SE_OBJECT_TYPE type,
                                        SECURITY_INFORMATION what, PSID owner, PSID group,
                                        PACL access_list, PACL audit_list) {
  if (concerned_handles.count(handle) > 0 &&
      injected->fault() == InjectedFaults::Fault::ModeRefused) {
    // SetSecurityInfo returns its error code as its result instead of through GetLastError, so
    // injected_failure does not fit here.
    injected->count_failure();
    return InjectedFaults::error_of(injected->fault()).code;
  }
  return calls_before_injection.set_security_info(handle, type, what, owner, group, access_list,
                                                  audit_list);
}

}  // namespace

InjectedFaults::InjectedFaults(Fault fault, std::string path_part)
    : fault_(fault), path_part_(std::move(path_part)) {
  calls_before_injection = platform::windows_calls();
  injected = this;
  // Handles left from an earlier object could by now be values of other files.
  concerned_handles.clear();
  platform::WindowsCalls& calls = platform::windows_calls();
  calls.create_file = &injected_create_file;
  calls.close_handle = &injected_close_handle;
  calls.write_file = &injected_write_file;
  calls.move_file = &injected_move_file;
  calls.set_security_info = &injected_set_security_info;
}

InjectedFaults::~InjectedFaults() {
  // The real calls return first; a hook still installed after the pointer is cleared would follow
  // null.
  platform::windows_calls() = calls_before_injection;
  injected = nullptr;
}

platform::SystemError InjectedFaults::error_of(Fault fault) {
  switch (fault) {
    case Fault::DiskFull:
    // Windows has no separate error for this case, so it shares the full disk's code.
    case Fault::NoInodeLeft:
      return platform::SystemError{ERROR_DISK_FULL};
    case Fault::QuotaExceeded:
      return platform::SystemError{1295};  // ERROR_DISK_QUOTA_EXCEEDED, not in mingw-w64's headers
    case Fault::ReadOnly:
      return platform::SystemError{ERROR_WRITE_PROTECT};
    case Fault::NoDescriptorLeft:
      return platform::SystemError{ERROR_TOO_MANY_OPEN_FILES};
    case Fault::ModeRefused:
      break;
  }
  // Reached by ModeRefused, and by a value outside the enumeration.
  return platform::SystemError{ERROR_ACCESS_DENIED};
}

// The same code that failing_read_file sets, so tests can compare the program's reported error
// with it.
platform::SystemError FailingReads::error() { return platform::SystemError{ERROR_CRC}; }

platform::SystemError FailingReads::missing_file_error() {
  return platform::SystemError{ERROR_FILE_NOT_FOUND};
}

}  // namespace quorlix::test
