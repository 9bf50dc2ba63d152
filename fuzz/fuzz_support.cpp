#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace quorlix::fuzz {

namespace {

std::string made_directory;

void remove_scratch_directory() {
  std::error_code ignored;
  if (!made_directory.empty()) std::filesystem::remove_all(made_directory, ignored);
}

}  // namespace

void breach(const char* what) {
  std::fprintf(stderr, "invariant breached: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

const std::string& scratch_directory() {
  if (made_directory.empty()) {
    struct stat status {};
    const bool in_memory = ::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) &&
                           ::access("/dev/shm", W_OK) == 0;
    std::string pattern = std::string(in_memory ? "/dev/shm" : "/tmp") + "/quorlix-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    require(::mkdtemp(buffer.data()) != nullptr, "cannot make the scratch directory");
    made_directory = buffer.data();
    std::atexit(remove_scratch_directory);
  }
  return made_directory;
}

void write_whole_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  require(fd >= 0, "cannot create a scratch file");
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    require(written > 0, "cannot write a scratch file");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  require(::close(fd) == 0, "cannot close a scratch file");
}

std::string read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  require(fd >= 0, "cannot open a written file");
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    require(got >= 0, "cannot read a written file");
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

std::string list_names(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  require(dir != nullptr, "cannot list the scratch directory");
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += name + "\n";
  return joined;
}

}  // namespace quorlix::fuzz
