#include "test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace quorlix::test {

// The POSIX side of what differs between hosts; test_support_windows.cpp has the other.
#ifndef _WIN32
std::filesystem::path host_path(const std::string& path) { return path; }
std::string bytes_of(const std::filesystem::path& path) { return path.string(); }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorlix-test-XXXXXX";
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

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}
#endif

bool file_exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(host_path(path), ignored));
}

void make_directory(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::create_directory(host_path(path), error)) {
    ADD_FAILURE() << "cannot make the folder " << path << ": " << error.message();
  }
}

std::vector<std::string> list_directory(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(host_path(directory), ignored)) {
    names.push_back(bytes_of(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string make_record(const RecordFields& fields) {
  std::string record(567, '\xEE');
  auto put_string = [&](std::size_t offset, std::size_t size, const std::string& text) {
    std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(offset), size, '\0');
    std::copy_n(text.begin(), std::min(text.size(), size),
                record.begin() + static_cast<std::ptrdiff_t>(offset));
  };
  put_string(2, 43, fields.file_name);
  record[45] = static_cast<char>(fields.download_count & 0xFF);
  record[46] = static_cast<char>(fields.download_count >> 8);
  for (int i = 0; i < 4; ++i) {
    record[88 + static_cast<std::size_t>(i)] =
        static_cast<char>((fields.last_download_time >> (8 * i)) & 0xFF);
  }
  put_string(96, 21, fields.id_code);
  for (std::size_t line = 0; line < 10; ++line) {
    std::string text = line < fields.description.size() ? fields.description[line] : "";
    text.resize(45, ' ');
    std::copy(text.begin(), text.end(),
              record.begin() + static_cast<std::ptrdiff_t>(117 + 45 * line));
  }
  return record;
}

std::string make_filebase(const std::vector<std::uint16_t>& counts) {
  std::string filebase;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04zu.ZIP", i % 10000);
    filebase += make_record({.file_name = name,
                             .download_count = counts[i],
                             .last_download_time = 800000000,
                             .id_code = "",
                             .description = {"File number " + std::to_string(i)}});
  }
  return filebase;
}

std::string make_config(std::string_view filebase_line, std::string_view bbs_name_line,
                        std::string_view date_line, std::string_view line_end) {
  std::string config;
  for (int line = 1; line <= 183; ++line) {
    if (line == 41) {
      config += filebase_line;
    } else if (line == 61) {
      config += bbs_name_line;
    } else if (line == 183) {
      config += date_line;
    } else {
      config += "SETTING" + std::to_string(line);
    }
    config += line_end;
  }
  return config;
}

#ifndef _WIN32
ProcessResult run_program(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) return result;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return result;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return result;
  }
  if (child == 0) {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    if (options.merge_standard_error) ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) {
      ::_exit(127);
    }
    for (const auto& [name, value] : options.environment) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (options.umask) ::umask(*options.umask);
    if (options.time_limit_seconds) {
      (void)::signal(SIGALRM, SIG_DFL);
      ::alarm(*options.time_limit_seconds);  // kept across exec
    }
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& argument : copies) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    ::execvp(pointers[0], pointers.data());
    ::_exit(125);
  }
  ::close(pipe_fds[1]);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ProcessResult run_quorlix(const std::vector<std::string>& arguments,
                          const ProcessOptions& options) {
  std::vector<std::string> argv{QUORLIX_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_program(built_program_command(std::move(argv)), options);
}

std::optional<StartedQuorlix> StartedQuorlix::start(const std::vector<std::string>& arguments,
                                                    const std::string& working_directory) {
  std::vector<std::string> argv{QUORLIX_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv = built_program_command(std::move(argv));
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, STDIN_FILENO);
      ::dup2(null_fd, STDOUT_FILENO);
    }
    if (::chdir(working_directory.c_str()) != 0) ::_exit(127);
    ::execvp(pointers[0], pointers.data());
    ::_exit(125);
  }
  StartedQuorlix started;
  started.id_ = static_cast<std::uint64_t>(child);
  started.process_ = child;
  return started;
}

void StartedQuorlix::kill() {
  if (process_ < 0) return;
  (void)::kill(static_cast<pid_t>(process_), SIGKILL);
  (void)wait();
}

int StartedQuorlix::wait() {
  if (process_ < 0) return exit_status_;
  int status = 0;
  while (::waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
  }
  process_ = -1;
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exit_status_;
}
#endif

// The same on both hosts: a moved-from run has no process left to end.
StartedQuorlix::StartedQuorlix(StartedQuorlix&& other) noexcept
    : id_(other.id_),
      process_(std::exchange(other.process_, -1)),
      exit_status_(other.exit_status_) {}

StartedQuorlix::~StartedQuorlix() { kill(); }

std::vector<std::string> built_program_command(std::vector<std::string> argv) {
#ifdef QUORLIX_EMULATOR
  argv.insert(argv.begin(), {QUORLIX_EMULATOR});
#endif
  return argv;
}

ProcessResult run_command(const std::vector<std::string>& argv,
                          const std::string& working_directory) {
  return run_program(argv, {.working_directory = working_directory, .merge_standard_error = true});
}

bool resize_file(const std::string& path, std::uint64_t size) {
  BbsWriter writer(path);
  return writer.is_open() && writer.resize(size);
}

#ifndef _WIN32
BbsWriter::BbsWriter(const std::string& path)
    : handle_(::open(path.c_str(), O_WRONLY | O_CLOEXEC)) {}

BbsWriter::~BbsWriter() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

bool BbsWriter::resize(std::uint64_t size) {
  return ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0;
}

bool BbsWriter::write_at(std::uint64_t offset, std::string_view bytes) {
  return ::pwrite(static_cast<int>(handle_), bytes.data(), bytes.size(),
                  static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
}

bool program_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    const std::string candidate =
        std::string(folder.empty() ? "." : folder) + "/" + std::string(program);
    struct stat status {};
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

namespace {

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
  if (const char* tz = std::getenv("TZ")) saved_ = tz;
  set_time_zone_variable(value);
}

ScopedTimeZone::~ScopedTimeZone() { set_time_zone_variable(saved_); }
#endif

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

::testing::AssertionResult SameBytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  const std::size_t limit = std::min(expected.size(), actual.size());
  std::size_t at = 0;
  while (at < limit && expected[at] == actual[at]) ++at;
  const std::size_t from = at > 40 ? at - 40 : 0;
  return ::testing::AssertionFailure() << "expected " << expected.size() << " bytes, got "
                                       << actual.size() << "; first difference at offset " << at
                                       << "\n  expected: ..." << escaped(expected.substr(from, 100))
                                       << "\n  actual:   ..." << escaped(actual.substr(from, 100));
}

}  // namespace quorlix::test
