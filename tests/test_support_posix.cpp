// The POSIX side of the test helpers: folders, child processes and the environment.
//
// The suite forks while other threads of it run (a reader polling the bulletins, say). A
// forked child has only the forking thread, and any lock another thread held at that
// instant, the allocator's among them, stays held in the child for good. So everything a
// child needs is made before the fork, and between fork and exec the child makes only
// plain system calls.

#include "test_support_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/posix_calls.h"

// Runs programs for the tests and sets up the files, environment and system call failures they
// need. A PreparedCommand is built in the parent, start_child forks and execs it, and reap
// collects its status. run_program goes through all of that in one call with drain reading the
// output in between, while StartedQuorlix and StartedProcessGroup keep the pid so that a test can
// wait for the process or kill it later. The scoped types change state of the whole process, its
// environment, time zone or table of system calls, and put it back in their destructors, so
// overlapping ones must end in the reverse of the order they began in.
extern char** environ;

namespace quorlix::test {

namespace {

// The path of an executable `program` in the folders of `search_path`, a value of PATH;
// nothing when there is none.
std::optional<std::string> find_on_path(std::string_view program, std::string_view search_path) {
  std::string_view rest = search_path;
  // An empty folder in the list means the current one: for "/usr/bin::/bin" the candidates lie in
  // /usr/bin, then ".", then /bin. An empty search path finds nothing.
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + std::string(program);
    struct stat status {};
    // The regular file test matters because access with X_OK also succeeds on a folder that may be
    // searched.
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// A command ready for execve: the program's path, its arguments and the whole
// environment, each a NUL-terminated array whose strings this object owns.
class PreparedCommand {
 public:
  PreparedCommand(const std::vector<std::string>& argv,
                  const std::map<std::string, std::optional<std::string>>& changes)
      : arguments_(argv) {
    // Looked up as execvp would in the child, on the PATH the child gets.
    const std::string& program = argv.front();
    const auto changed_path = changes.find("PATH");
    const char* inherited_path = std::getenv("PATH");
    // A PATH that the changes remove counts as empty here, not as the inherited one, so the lookup
    // agrees with the environment built below.
    const std::string search_path = changed_path != changes.end()
                                        ? changed_path->second.value_or("")
                                        : std::string(inherited_path ? inherited_path : "");
    // A name with a slash is taken as it is. A name not found stays bare, so execve tries it in
    // the child's working directory, and the child ends with status 125 if that fails.
    path_ = program.find('/') != std::string::npos
                ? program
                : find_on_path(program, search_path).value_or(program);
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text = *entry;
      // Leaves out each inherited entry whose name is among the changes, whether it gets a new
      // value or is removed, so that no name appears twice. For "LANG=C" the name compared is
      // "LANG".
      if (!changes.contains(std::string(text.substr(0, text.find('='))))) {
        environment_.emplace_back(text);
      }
    }
    for (const auto& [name, value] : changes) {
      // A change without a value adds nothing, which removes the variable, since its inherited
      // entry was left out above.
      if (value) environment_.push_back(name + "=" + *value);
    }
    // Pointers are taken only once the strings are all in place. A vector that grows moves its
    // strings, and a short string keeps its characters inside itself, so earlier pointers would
    // dangle.
    for (std::string& argument : arguments_) argument_pointers_.push_back(argument.data());
    argument_pointers_.push_back(nullptr);
    for (std::string& entry : environment_) environment_pointers_.push_back(entry.data());
    environment_pointers_.push_back(nullptr);
  }

  // Replaces the calling process; returns only when the exec failed. Allocates nothing.
  void exec() const {
    ::execve(path_.c_str(), argument_pointers_.data(), environment_pointers_.data());
  }

 private:
  std::string path_;
  std::vector<std::string> arguments_;
  std::vector<std::string> environment_;
  // These point into the strings of arguments_ and environment_, which must not change after the
  // constructor.
  std::vector<char*> argument_pointers_;
  std::vector<char*> environment_pointers_;
};

// In a forked child: standard input from the null device, standard output to
// `output_fd` and standard error to `error_fd`, each the null device where it is -1.
// System calls only.
void redirect_standard_streams(int output_fd, int error_fd) {
  // The close-on-exec flag drops this extra descriptor at the exec. dup2 does not copy the flag,
  // so the standard streams made from it stay open in the new program.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
  const int out = output_fd >= 0 ? output_fd : null_fd;
  const int err = error_fd >= 0 ? error_fd : null_fd;
  if (out >= 0) ::dup2(out, STDOUT_FILENO);
  if (err >= 0) ::dup2(err, STDERR_FILENO);
}

// Reads both pipes to their ends, each into its string, as the child writes them.
void drain(int output_fd, std::string& output, int error_fd, std::string& error_output) {
  // Both pipes are watched at once because a child blocked on one full pipe would not get round to
  // closing the other. poll skips an entry with a negative descriptor, which is how a finished
  // pipe is marked.
  pollfd fds[2] = {{output_fd, POLLIN, 0}, {error_fd, POLLIN, 0}};
  std::string* sinks[2] = {&output, &error_output};
  char buffer[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not POLLIN alone: a pipe whose writers have all gone may report
      // only POLLHUP, and the read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // The end of the pipe and a read error are treated alike: this side is closed here, so the
      // caller must not close it again.
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        continue;
      }
      sinks[i]->append(buffer, static_cast<std::size_t>(got));
    }
  }
}

// Forks a child with `output_fd` and `error_fd` as its standard output and standard
// error (as redirect_standard_streams takes them), set up as `options` say, running
// `command`. With `own_group` the child leads a process group of its own and dies with
// the forking thread. The child's pid, or -1 when the fork failed.
pid_t start_child(const PreparedCommand& command, const ProcessOptions& options, int output_fd,
                  int error_fd, bool own_group) {
  // Taken before the fork, as the child compares it with getppid to notice a parent that has
  // already gone.
  const pid_t parent = ::getpid();
  // Empties the stdio buffers of the parent first, so the child gets no copy of output still
  // pending.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  // A child that cannot reach its program ends with a status that tells the step: 124 for the tie
  // to the parent, 127 for the working directory, 126 for the file size limit and 125 for the
  // exec. It leaves through _exit, which skips the exit handlers and stdio buffers copied from the
  // parent.
  if (child == 0) {
    if (own_group) {
      (void)::setpgid(0, 0);
      // A parent that ended before the prctl shows as another parent.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(124);
    }
    redirect_standard_streams(output_fd, error_fd);
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) {
      ::_exit(127);
    }
    if (options.file_size_limit) {
      // Sets the soft and the hard limit together, so an unprivileged program cannot raise its own
      // limit again.
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (options.umask) ::umask(*options.umask);
    // The alarm ends the program by a signal, so reap gives -1 for a run that went over its time.
    // A limit of 0 arms no alarm.
    if (options.time_limit_seconds) {
      struct sigaction action {};
      // An ignored signal stays ignored across exec, so without the default action an inherited
      // SIG_IGN would make the alarm pass unnoticed.
      action.sa_handler = SIG_DFL;
      (void)::sigaction(SIGALRM, &action, nullptr);
      ::alarm(*options.time_limit_seconds);  // kept across exec
    }
    command.exec();
    ::_exit(125);
  }
  // Made in both, so that the group exists before either side goes on.
  if (child > 0 && own_group) (void)::setpgid(child, child);
  return child;
}

// Waits for `child` to end and reaps it; its exit status, or -1 when it did not exit
// normally.
int reap(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A program that exits with 3 gives 3; one ended by SIGKILL or SIGALRM gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Paths are plain byte strings on this platform, so neither direction converts anything.
std::filesystem::path host_path(const std::string& path) { return path; }
std::string bytes_of(const std::filesystem::path& path) { return path.string(); }

std::string source_folder() { return QUORLIX_SOURCE_DIR; }
std::string make_example_bbs_program() { return QUORLIX_MAKE_EXAMPLE_BBS; }

// Measures through an opened descriptor, so a file that may not be read gives nothing even where
// its size could be looked up by name. A symbolic link gives the size of its target.
std::optional<std::uint64_t> size_as_opened(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  const bool measured = ::fstat(fd, &status) == 0;
  ::close(fd);
  if (!measured) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

std::uint64_t this_process_id() { return static_cast<std::uint64_t>(::getpid()); }

namespace {

// A folder every user may pass through and read, holding one copy of the program.
class ProgramCopy {
 public:
  ProgramCopy() {
    std::string pattern = "/tmp/quorlix-program-XXXXXX";
    // mkdtemp writes the final name into the pattern and makes the folder for its owner alone; the
    // chmod opens it to other users. On failure both members stay empty and the destructor removes
    // nothing.
    if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0) {
      ADD_FAILURE() << "no folder for the program's copy: " << std::strerror(errno);
      return;
    }
    folder_ = pattern;
    path_ = folder_ + "/quorlix";
    std::error_code error;
    std::filesystem::copy_file(QUORLIX_BINARY, path_, error);
    if (error || ::chmod(path_.c_str(), 0755) != 0) {
      ADD_FAILURE() << "the program cannot be copied to " << path_ << ": " << error.message();
    }
  }
  ~ProgramCopy() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  // Each object removes its folder when it ends, so a copy would take the folder away from the
  // other.
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace

const std::string& program_for_another_user() {
  // Made at the first call and shared by later ones, then removed when the process exits normally.
  // A failure to make it is reported in the test that called first.
  static const ProgramCopy copy;
  return copy.path();
}

RepeatedRuns default_repeated_runs() { return {.killed = 200, .read = 100}; }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorlix-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable array with its own
  // terminating NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restore search permission on anything a test locked, so everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(host_path(path_), ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are left out because is_directory follows them, and the change would then reach a
    // folder outside this one. The iterator enters a folder at the next increment, so the
    // permission added here is in place by then.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(host_path(path_), ignored);
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// With an empty argv, or when a pipe or the fork fails, the result comes back as ProcessResult
// constructs it.
ProcessResult run_program(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) return result;
  const PreparedCommand command(argv, options.environment);
  int output_pipe[2];
  int error_pipe[2];
  // Close-on-exec keeps these ends out of programs that other threads start meanwhile. A write end
  // held open there would keep drain waiting after this child has ended.
  if (::pipe2(output_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
    ::close(output_pipe[0]);
    ::close(output_pipe[1]);
    return result;
  }
  // When the streams are merged, both go into the output pipe in the order written. The error pipe
  // then has no writer left after the exec, so drain finds its end and error_output stays empty.
  const pid_t child =
      start_child(command, options, output_pipe[1],
                  options.merge_standard_error ? output_pipe[1] : error_pipe[1], false);
  ::close(output_pipe[1]);
  ::close(error_pipe[1]);
  // The parent has closed its own write ends by now; with them open, drain would not see the end
  // of either pipe.
  if (child < 0) {
    ::close(output_pipe[0]);
    ::close(error_pipe[0]);
    return result;
  }
  // Reading comes before reaping: a child that writes more than a pipe holds blocks until someone
  // reads, and waiting for its exit first would hang.
  drain(output_pipe[0], result.output, error_pipe[0], result.error_output);
  result.exit_status = reap(child);
  return result;
}

ProcessResult run_quorlix(const std::vector<std::string>& arguments,
                          const ProcessOptions& options) {
  std::vector<std::string> argv{QUORLIX_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_program(built_program_command(std::move(argv)), options);
}

std::optional<StartedQuorlix> StartedQuorlix::start(
    const std::vector<std::string>& arguments, const std::string& working_directory,
    const std::map<std::string, std::optional<std::string>>& environment) {
  std::vector<std::string> argv{QUORLIX_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const PreparedCommand command(built_program_command(std::move(argv)), environment);
  // Both output streams go to the null device, and the child stays in the process group of the
  // tests.
  const pid_t child = start_child(command, {.working_directory = working_directory}, -1, -1, false);
  if (child < 0) return std::nullopt;
  StartedQuorlix started;
  // The id is kept apart from process_, which becomes -1 once the child is reaped, so it can still
  // be asked for afterwards.
  started.id_ = static_cast<std::uint64_t>(child);
  started.process_ = child;
  return started;
}

void StartedQuorlix::kill() {
  // After the reaping the system may give the pid to another process, so no signal may be sent to
  // it any more.
  if (process_ < 0) return;
  (void)::kill(static_cast<pid_t>(process_), SIGKILL);
  (void)wait();
}

int StartedQuorlix::wait() {
  // A second call returns the stored status, since a child can be reaped only once.
  if (process_ < 0) return exit_status_;
  exit_status_ = reap(static_cast<pid_t>(process_));
  process_ = -1;
  return exit_status_;
}

std::optional<StartedProcessGroup> StartedProcessGroup::start(const std::vector<std::string>& argv,
                                                              const ProcessOptions& options,
                                                              const std::string& log_path) {
  if (argv.empty()) return std::nullopt;
  const PreparedCommand command(argv, options.environment);
  // Appending keeps what the log already holds, and the two streams share this one descriptor, so
  // their lines do not overwrite each other.
  const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0) return std::nullopt;
  // The thread that calls this must outlive the work of the group, as the first process is killed
  // when that thread ends. That signal reaches the first process alone; the others are ended by
  // kill().
  const pid_t child = start_child(command, options, log_fd, log_fd, true);
  ::close(log_fd);
  if (child < 0) return std::nullopt;
  StartedProcessGroup started;
  started.leader_ = child;
  return started;
}

// Leaves -1 behind, so the destructor of the moved-from object does not kill the group that now
// belongs to this one.
StartedProcessGroup::StartedProcessGroup(StartedProcessGroup&& other) noexcept
    : leader_(std::exchange(other.leader_, -1)), exit_status_(other.exit_status_) {}

StartedProcessGroup::~StartedProcessGroup() { kill(); }

// Nothing means that the time ran out and the group still runs. A limit of 0 still checks once, as
// the deadline is looked at after waitid.
std::optional<int> StartedProcessGroup::wait_for(unsigned limit_ms) {
  if (leader_ < 0) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    // WNOWAIT leaves the first process unreaped, so that its pid stays the group's id,
    // and no other process's, until kill() has reached the rest of the group.
    siginfo_t info{};
    const int got = ::waitid(P_PID, static_cast<id_t>(leader_), &info, WEXITED | WNOHANG | WNOWAIT);
    // With WNOHANG, waitid returns 0 for a child that still runs as well; only si_pid tells the
    // two apart, which is why info starts zeroed. An interrupted call is tried again, while any
    // other error ends the wait.
    if ((got == 0 && info.si_pid != 0) || (got != 0 && errno != EINTR)) {
      // The first process has already ended, so the signal only affects what is left of its group,
      // and the status reaped is the one it exited with.
      kill();
      return exit_status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void StartedProcessGroup::kill() {
  if (leader_ < 0) return;
  (void)::kill(-static_cast<pid_t>(leader_), SIGKILL);
  // Comes after the signal: the unreaped first process keeps the group's id from being reused, so
  // the negative pid above can mean only this group.
  exit_status_ = reap(static_cast<pid_t>(leader_));
  leader_ = -1;
}

// wait_for does not take a stopped process for an ended one, as it asks for WEXITED only; it runs
// into its limit instead.
void StartedProcessGroup::stop() const {
  if (leader_ >= 0) (void)::kill(-static_cast<pid_t>(leader_), SIGSTOP);
}

void StartedProcessGroup::resume() const {
  if (leader_ >= 0) (void)::kill(-static_cast<pid_t>(leader_), SIGCONT);
}

// Opens an existing file without creating or emptying it. If that fails the handle is -1, and
// resize and write_at then return false.
BbsWriter::BbsWriter(const std::string& path)
    : handle_(::open(path.c_str(), O_WRONLY | O_CLOEXEC)) {}

BbsWriter::~BbsWriter() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

bool BbsWriter::resize(std::uint64_t size) {
  return ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0;
}

// A write that stores only part of the bytes counts as failed. The bytes go to the given offset
// whatever the file position is.
bool BbsWriter::write_at(std::uint64_t offset, std::string_view bytes) {
  return ::pwrite(static_cast<int>(handle_), bytes.data(), bytes.size(),
                  static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
}

bool program_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  return find_on_path(program, path ? path : "").has_value();
}

namespace {

void set_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  for (const auto& [name, value] : changes) {
    const char* old = std::getenv(name.c_str());
    // Copied before the change, as the text getenv points to may not outlast it. A variable that
    // was unset is saved as nothing, so the destructor removes it again.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    set_variable(name, value);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) set_variable(name, value);
}

namespace {

// The tzset call makes the C library take up the new TZ at once, for the conversions to local time
// that follow.
void set_time_zone_variable(const std::optional<std::string>& value) {
  if (value) {
    ::setenv("TZ", value->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace

ScopedTimeZone::ScopedTimeZone(const std::optional<std::string>& value) {
  // Without a TZ to save, saved_ stays as it was constructed.
  if (const char* tz = std::getenv("TZ")) saved_ = tz;
  set_time_zone_variable(value);
}

ScopedTimeZone::~ScopedTimeZone() { set_time_zone_variable(saved_); }

namespace {

// The replacement calls capture nothing and reach their object through this pointer, so only one
// FailingReads may exist at a time.
FailingReads* failing_reads = nullptr;
platform::PosixCalls calls_before_failing;

}  // namespace

FailingReads::FailingReads(Which which) : which_(which) {
  // The table is saved before any entry is replaced; otherwise a read let through would call its
  // own replacement without end.
  calls_before_failing = platform::posix_calls();
  failing_reads = this;
  platform::posix_calls().read = [](int fd, void* buffer, std::size_t size) -> ssize_t {
    // A plain read carries no offset, so it passes false and 0, while pread passes true and its
    // real offset.
    if (failing_reads->fails(false, 0, size)) {
      errno = EIO;
      return -1;
    }
    return calls_before_failing.read(fd, buffer, size);
  };
  platform::posix_calls().pread = [](int fd, void* buffer, std::size_t size,
                                     off_t offset) -> ssize_t {
    if (failing_reads->fails(true, static_cast<std::uint64_t>(offset), size)) {
      errno = EIO;
      return -1;
    }
    return calls_before_failing.pread(fd, buffer, size, offset);
  };
}

FailingReads::~FailingReads() {
  // The table goes back first, so that a replaced call made after this finds no null pointer.
  platform::posix_calls() = calls_before_failing;
  failing_reads = nullptr;
}

namespace {

// Set for the lifetime of the one InjectedFaults that may exist at a time; the replacement
// functions below read the fault and the paths concerned from it.
InjectedFaults* injected = nullptr;
platform::PosixCalls calls_before_injection;
// The descriptors open on files the faults concern.
std::set<int> concerned_descriptors;

// Fails the call with `fault`'s error when `applies`; -1 then, else 0.
int injected_failure(bool applies) {
  if (!applies) return 0;
  // Counted only when the call is really refused, not for each call that passes through.
  injected->count_failure();
  errno = static_cast<int>(InjectedFaults::error_of(injected->fault()).code);
  return -1;
}

bool concerned(int fd) { return concerned_descriptors.count(fd) > 0; }

int injected_open(const char* path, int flags, mode_t mode) {
  using Fault = InjectedFaults::Fault;
  const Fault fault = injected->fault();
  const bool matches = injected->concerns(path);
  // ReadOnly refuses just the opens that could change something, so reading the same file still
  // works. NoInodeLeft refuses any open with O_CREAT, even where the file exists, and
  // NoDescriptorLeft refuses them all.
  const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0;
  if (injected_failure(matches && ((fault == Fault::NoInodeLeft && (flags & O_CREAT) != 0) ||
                                   (fault == Fault::ReadOnly && writes) ||
                                   fault == Fault::NoDescriptorLeft)) != 0) {
    return -1;
  }
  const int fd = calls_before_injection.open(path, flags, mode);
  // write, fchmod and fchown get a descriptor and no path, so the match is remembered here. A file
  // opened before the faults were set up is not concerned.
  if (fd >= 0 && matches) concerned_descriptors.insert(fd);
  return fd;
}

int injected_close(int fd) {
  // Forgotten before the close, because the number may be handed out again at once for an
  // unrelated file.
  concerned_descriptors.erase(fd);
  return calls_before_injection.close(fd);
}

ssize_t injected_write(int fd, const void* bytes, std::size_t size) {
  using Fault = InjectedFaults::Fault;
  const Fault fault = injected->fault();
  if (injected_failure(concerned(fd) &&
                       (fault == Fault::DiskFull || fault == Fault::QuotaExceeded)) != 0) {
    return -1;
  }
  return calls_before_injection.write(fd, bytes, size);
}

int injected_rename(const char* from, const char* to) {
  // Rename takes paths, so either end of the move can match, without regard to the remembered
  // descriptors.
  if (injected_failure(injected->fault() == InjectedFaults::Fault::ReadOnly &&
                       (injected->concerns(from) || injected->concerns(to))) != 0) {
    return -1;
  }
  return calls_before_injection.rename(from, to);
}

int injected_fchmod(int fd, mode_t mode) {
  if (injected_failure(concerned(fd) && injected->fault() == InjectedFaults::Fault::ModeRefused)) {
    return -1;
  }
  return calls_before_injection.fchmod(fd, mode);
}

int injected_fchown(int fd, uid_t owner, gid_t group) {
  if (injected_failure(concerned(fd) && injected->fault() == InjectedFaults::Fault::ModeRefused)) {
    return -1;
  }
  return calls_before_injection.fchown(fd, owner, group);
}

}  // namespace

InjectedFaults::InjectedFaults(Fault fault, std::string path_part)
    : fault_(fault), path_part_(std::move(path_part)) {
  calls_before_injection = platform::posix_calls();
  injected = this;
  // Drops numbers left by an earlier object, whose files may have been closed after its own close
  // call was taken out.
  concerned_descriptors.clear();
  platform::PosixCalls& calls = platform::posix_calls();
  calls.open = &injected_open;
  calls.close = &injected_close;
  calls.write = &injected_write;
  calls.rename = &injected_rename;
  calls.fchmod = &injected_fchmod;
  calls.fchown = &injected_fchown;
}

InjectedFaults::~InjectedFaults() {
  platform::posix_calls() = calls_before_injection;
  injected = nullptr;
}

// Gives the error a test should expect for a fault, from the same mapping injected_failure uses to
// set errno. A full disk and a lack of inodes both show as ENOSPC.
platform::SystemError InjectedFaults::error_of(Fault fault) {
  switch (fault) {
    case Fault::DiskFull:
    case Fault::NoInodeLeft:
      return platform::SystemError{ENOSPC};
    case Fault::QuotaExceeded:
      return platform::SystemError{EDQUOT};
    case Fault::ReadOnly:
      return platform::SystemError{EROFS};
    case Fault::NoDescriptorLeft:
      return platform::SystemError{EMFILE};
    case Fault::ModeRefused:
      // Leaves the switch for the EPERM below.
      break;
  }
  return platform::SystemError{EPERM};
}

platform::SystemError FailingReads::error() { return platform::SystemError{EIO}; }

platform::SystemError FailingReads::missing_file_error() { return platform::SystemError{ENOENT}; }

}  // namespace quorlix::test
