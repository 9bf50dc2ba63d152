#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

namespace quorlix::fuzz {

namespace {

std::string made_directory;

void remove_scratch_directory() {
  std::error_code ignored;
  if (!made_directory.empty()) std::filesystem::remove_all(made_directory, ignored);
}

// Where the scratch folder may go, best first: in memory where the machine offers that,
// then $TMPDIR (or /tmp), then the current folder. Each is tried in turn, as /dev/shm may
// exist and not let this user write there. The run target writes the folder's path
// into a configuration line of at most 58 characters, so the name is short.
std::vector<std::filesystem::path> scratch_parents() {
  std::vector<std::filesystem::path> parents{"/dev/shm"};
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (!error) parents.push_back(temporary);
  parents.emplace_back(".");
  return parents;
}

}  // namespace

void breach(const char* what) {
  std::fprintf(stderr, "invariant breached: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

const std::string& scratch_directory() {
  if (made_directory.empty()) {
    std::random_device entropy;
    std::mt19937 random(entropy());
    for (const std::filesystem::path& parent : scratch_parents()) {
      // A name already taken draws another; a parent that refuses it is left.
      std::error_code error;
      for (int attempt = 0; attempt < 100 && made_directory.empty() && !error; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "quorlix-%06x",
                      static_cast<unsigned>(random() & 0xFFFFFF));
        const std::filesystem::path candidate = parent / name;
        if (std::filesystem::create_directory(candidate, error)) {
          made_directory = candidate.generic_string();
        }
      }
      if (!made_directory.empty()) break;
    }
    require(!made_directory.empty(), "cannot make the scratch directory");
    std::atexit(remove_scratch_directory);
  }
  return made_directory;
}

void set_environment(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  (void)::_putenv_s(name, value ? value->c_str() : "");
#else
  if (value) {
    (void)::setenv(name, value->c_str(), 1);
  } else {
    (void)::unsetenv(name);
  }
#endif
}

void write_whole_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  require(out.is_open(), "cannot create a scratch file");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  require(!out.fail(), "cannot write a scratch file");
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  require(in.is_open(), "cannot open a written file");
  std::ostringstream content;
  content << in.rdbuf();
  require(!in.bad(), "cannot read a written file");
  return content.str();
}

std::string list_names(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  require(!error, "cannot list the scratch directory");
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += name + "\n";
  return joined;
}

}  // namespace quorlix::fuzz
