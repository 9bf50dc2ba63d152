// The test helpers that are the same on every host; test_support_posix.cpp and
// test_support_windows.cpp hold how each host makes folders and processes, and what each
// answers to the shared tests' questions of the host.

#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/run.h"
#include "captured_console.h"
#include "platform/host_lookup.h"

namespace quorlix::test {

namespace {

// Keeps what is written, and tells `on_write` of each write as it is made.
class WatchedConsole final : public platform::Console {
 public:
  // Only a reference to the function is kept, so it must outlive the console. The parameter of
  // run_in_process does, as it lasts for the whole call; a temporary passed here would dangle by
  // the first write.
  explicit WatchedConsole(const std::function<void(std::string_view)>& on_write)
      : on_write_(on_write) {}
  void write(std::string_view bytes) override {
    captured_.append(bytes);
    // An empty function, which is what run_in_process passes on by default, would throw
    // std::bad_function_call if called, hence the test.
    if (on_write_) on_write_(bytes);
  }
  const std::string& captured() const { return captured_; }

 private:
  const std::function<void(std::string_view)>& on_write_;
  std::string captured_;
};

}  // namespace

// The old folder is saved before the change. If `folder` cannot be entered the constructor throws,
// the destructor does not run, and the process is still where it was.
InFolder::InFolder(const std::string& folder) : saved_(std::filesystem::current_path()) {
  std::filesystem::current_path(host_path(folder));
}

InFolder::~InFolder() {
  // The overload that takes an error code does not throw for a folder it cannot enter, as a
  // destructor must not.
  std::error_code ignored;
  std::filesystem::current_path(saved_, ignored);
}

std::string reason_line(const std::string& folder, std::string_view name, std::string_view reason) {
  // The folder is entered so that the host itself spells its name, which may differ from `folder`,
  // through a symbolic link for instance.
  const InFolder in_folder(folder);
  return "quorlix: " + std::string(name) + " (in " + platform::current_folder().value_or("?") +
         "): " + std::string(reason) + "\n";
}

bool FailingReads::fails(bool positioned, std::uint64_t offset, std::uint64_t size) {
  if (positioned != which_.positioned) return false;
  // A read ending exactly at `from` still succeeds: with `from` 1000, 100 bytes at offset 900 pass
  // and 101 bytes fail. For reads from the current position, offset and size play no part.
  if (positioned && (offset + size <= which_.from || size > which_.largest)) return false;
  ++failed_;
  return true;
}

unsigned test_seed(unsigned fallback) {
  unsigned seed = fallback;
  // A variable set to nothing counts as unset. Text that does not start with a number gives seed
  // 0, not the fallback.
  if (const char* value = std::getenv("QUORLIX_TEST_SEED"); value != nullptr && *value != '\0') {
    seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
  }
  std::printf("[   SEED   ] %u (QUORLIX_TEST_SEED=%u makes these choices again)\n", seed, seed);
  return seed;
}

void age_file(const std::string& path, std::chrono::hours age) {
  std::error_code error;
  // The time comes from the file clock itself, whose epoch need not be that of system_clock.
  std::filesystem::last_write_time(host_path(path),
                                   std::filesystem::file_time_type::clock::now() - age, error);
  EXPECT_FALSE(error) << path << ": " << error.message();
}

RunState& test_run_state() {
  // In static storage, as the program keeps it: each run starts it afresh.
  static RunState state;
  return state;
}

RunOutput run_in_process(const std::string& folder, const std::vector<std::string>& arguments,
                         const std::function<void(std::string_view)>& on_console,
                         platform::Clock* clock) {
  // The current folder belongs to the whole process, so two of these runs must not overlap in
  // threads. Declared first, this is destroyed last, after everything the run used.
  const InFolder in_folder(folder);
  // The views point into the strings of `arguments`, which must stay unchanged until the run
  // returns.
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  WatchedConsole console(on_console);
  CapturedConsole errors;
  FixedClock fixed;
  const platform::LocalTime local_time = platform::LocalTime::from_environment();
  RunOutput output;
  output.status = quorlix::run(
      views, {console, errors, clock != nullptr ? *clock : fixed, local_time, test_run_state()});
  output.console = console.captured();
  output.errors = errors.captured();
  return output;
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  // The link itself is looked at, not its target, so a dangling symbolic link counts as existing.
  // A path that cannot be examined counts as missing.
  return std::filesystem::exists(std::filesystem::symlink_status(host_path(path), ignored));
}

void make_directory(const std::string& path) {
  std::error_code error;
  // A folder that is already there fails the test too: create_directory then returns false without
  // setting an error.
  if (!std::filesystem::create_directory(host_path(path), error)) {
    ADD_FAILURE() << "cannot make the folder " << path << ": " << error.message();
  }
}

std::vector<std::string> list_directory(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  // A folder that cannot be opened gives an empty list, the same as an empty folder.
  for (const auto& entry : std::filesystem::directory_iterator(host_path(directory), ignored)) {
    names.push_back(bytes_of(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string make_record(const RecordFields& fields) {
  std::string record(kRecordBytes, '\xEE');
  auto put_string = [&](std::size_t offset, std::size_t size, const std::string& text) {
    // The whole field is zeroed first, so no filler byte follows a short text. A text that fills
    // its field has no zero after it, and a longer one is cut: 43 characters of a file name take
    // bytes 2 to 44 and leave the count at 45 alone.
    std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(offset), size, '\0');
    std::copy_n(text.begin(), std::min(text.size(), size),
                record.begin() + static_cast<std::ptrdiff_t>(offset));
  };
  put_string(2, 43, fields.file_name);
  // Low byte first, whatever the host's own order: a count of 300 (0x012C) is stored as 2C 01.
  record[45] = static_cast<char>(fields.download_count & 0xFF);
  record[46] = static_cast<char>(fields.download_count >> 8);
  // Bytes 88 to 91, again low byte first: 800000000 (0x2FAF0800) becomes 00 08 AF 2F.
  for (int i = 0; i < 4; ++i) {
    record[88 + static_cast<std::size_t>(i)] =
        static_cast<char>((fields.last_download_time >> (8 * i)) & 0xFF);
  }
  put_string(96, 21, fields.id_code);
  for (std::size_t line = 0; line < 10; ++line) {
    std::string text = line < fields.description.size() ? fields.description[line] : "";
    // Pads a short line and cuts a long one, so each takes exactly 45 bytes. The tenth starts at
    // 117 + 405 = 522 and ends at 567, the record's size; further lines are ignored.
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
    // The remainder keeps the number to four digits, so names repeat after 10000 records: record
    // 10000 is FILE0000.ZIP again, told apart only by its description.
    std::snprintf(name, sizeof name, "FILE%04zu.ZIP", i % 10000);
    filebase += make_record({.file_name = name,
                             .download_count = counts[i],
                             .last_download_time = kMay1995,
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
    // The last line gets its ending too.
    config += line_end;
  }
  return config;
}

void write_test_bbs(const std::string& folder, std::string_view filebase) {
  write_file(folder + "/KWIX.DAT", make_config("FILES", "Test BBS", "0"));
  write_file(folder + "/FILES.DAT", filebase);
}

void write_old_bulletins(const std::string& folder) {
  write_file(folder + "/Pelmos", kOldPlain);
  write_file(folder + "/PelmosG", kOldColour);
}

::testing::AssertionResult OldBulletinsKept(const std::string& folder) {
  const ::testing::AssertionResult plain = SameBytes(kOldPlain, read_file(folder + "/Pelmos"));
  if (!plain) return ::testing::AssertionFailure() << "Pelmos: " << plain.message();
  const ::testing::AssertionResult colour = SameBytes(kOldColour, read_file(folder + "/PelmosG"));
  if (!colour) return ::testing::AssertionFailure() << "PelmosG: " << colour.message();
  return ::testing::AssertionSuccess();
}

// The same on both hosts: a moved-from run has no process left to end.
StartedQuorlix::StartedQuorlix(StartedQuorlix&& other) noexcept
    : id_(other.id_),
      process_(std::exchange(other.process_, -1)),
      exit_status_(other.exit_status_) {}

StartedQuorlix::~StartedQuorlix() { kill(); }

std::vector<std::string> built_program_command(std::vector<std::string> argv) {
#ifdef QUORLIX_EMULATOR
  // The emulator becomes argv[0], the program to start, and the built program its argument.
  argv.insert(argv.begin(), {QUORLIX_EMULATOR});
#endif
  return argv;
}

::testing::AssertionResult RanWhole(const ProcessResult& result) {
  // The text must be the very end of the output, so anything printed after it fails the check even
  // with exit status 0.
  if (result.exit_status == 0 &&
      result.output.ends_with(std::string(kWriting) + std::string(kOk))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "exit status " << result.exit_status << ", console " << escaped(result.output);
}

ProcessResult run_command(const std::vector<std::string>& argv,
                          const std::string& working_directory) {
  return run_program(argv, {.working_directory = working_directory, .merge_standard_error = true});
}

bool resize_file(const std::string& path, std::uint64_t size) {
  BbsWriter writer(path);
  return writer.is_open() && writer.resize(size);
}

void append_file(const std::string& path, std::string_view bytes) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(host_path(path), error);
  BbsWriter writer(path);
  // The error is tested first, because a failed file_size returns the largest possible value,
  // which must not be used as an offset.
  if (error || !writer.is_open() || !writer.write_at(size, bytes)) {
    ADD_FAILURE() << "cannot append to " << path;
  }
}

std::string pattern_bytes(std::uint64_t from, std::uint64_t size) {
  std::string bytes(size, '\0');
  // The pattern follows the position in the file, not in this string, so pattern_bytes(100, 2)
  // equals bytes 100 and 101 of a file patterned from 0.
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = pattern(from + i);
  return bytes;
}

std::string without_time_stamp(std::string bulletin) {
  constexpr std::string_view kStamp = "Bulletin updated: ";
  const std::size_t start = bulletin.find(kStamp);
  if (start == std::string::npos) return bulletin;
  const std::size_t time = start + kStamp.size();
  // Without a line end the search gives npos, which the minimum turns into the end of the text.
  // "Bulletin updated: 12:30\r\n" becomes "Bulletin updated: #####\r\n"; only the first stamp is
  // blanked.
  const std::size_t end = std::min(bulletin.find_first_of("\r\n", time), bulletin.size());
  return bulletin.replace(time, end - time, end - time, '#');
}

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, a high byte such as 0xCD would be negative and print as ffffffcd
    // instead of cd.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      // A backslash is doubled so that a backslash followed by n in the text is not mistaken for
      // an escaped newline.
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
  // When one text is the start of the other, the loop stops at the shorter length, and that is the
  // offset reported.
  const std::size_t limit = std::min(expected.size(), actual.size());
  std::size_t at = 0;
  while (at < limit && expected[at] == actual[at]) ++at;
  // Up to 40 matching bytes are shown before the difference: at offset 100 the excerpt covers 60
  // to 159. `from` never passes the end of either text, so substr cannot throw.
  const std::size_t from = at > 40 ? at - 40 : 0;
  return ::testing::AssertionFailure() << "expected " << expected.size() << " bytes, got "
                                       << actual.size() << "; first difference at offset " << at
                                       << "\n  expected: ..." << escaped(expected.substr(from, 100))
                                       << "\n  actual:   ..." << escaped(actual.substr(from, 100));
}

}  // namespace quorlix::test
