// A fortnight of nightly runs with the download history on a board of a million files,
// each run in this process on its own day through a fixed clock: files downloaded every
// day, a pack on day 5, a count reset on day 8, uploads on day 9. Each day's PelmosW must
// list exactly what this program computes over the same days' counts, under the title
// "in the last 7 days" only when the window counts from exactly 7 days back, otherwise
// "since <date>"; the history folder must hold the snapshots still needed and no more.
// Too slow for the unit suite, which runs the same fortnight on a few hundred files; CI
// runs it after the benchmarks' build.
//
//   quorlix_fortnight_check [--files=1000000]
//
// Exit status 0 when every day checks, 1 at the first day that does not (with what
// differed), 2 when the check could not run.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "app/run_state.h"
#include "config/bbs_settings.h"
#include "filebase/record.h"
#include "history/local_day.h"
#include "platform/console.h"
#include "platform/local_time.h"

namespace {

constexpr int kDays = 14;
constexpr int kWindowDays = 7;
constexpr std::size_t kEntries = 20;
constexpr const char* kExcludedArea = "ADLT";
constexpr std::string_view kBbsName = "Fortnight BBS";
constexpr std::uint32_t kLastDownload = 800'000'000;  // 1995-05-09, any fixed time
// 15:00 UTC on 2025-12-01, day 1; each day a day later.
constexpr std::int64_t kDayOneSecond = 1'764'601'200;

std::int64_t second_of(int day) { return kDayOneSecond + std::int64_t{day - 1} * 86400; }

[[noreturn]] void cannot_run(const std::string& what) {
  std::fprintf(stderr, "quorlix_fortnight_check: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

// The run's clock, stood on one day.
class DayClock final : public quorlix::platform::Clock {
 public:
  explicit DayClock(int day) : second_(second_of(day)) {}
  std::int64_t now() override { return second_; }

 private:
  std::int64_t second_;
};

class KeptConsole final : public quorlix::platform::Console {
 public:
  void write(std::string_view bytes) override { kept_.append(bytes); }
  const std::string& kept() const { return kept_; }

 private:
  std::string kept_;
};

struct File {
  std::uint32_t id;  // the check's own name for the file, kept through packs
  std::string name;
  bool excluded;  // in the area the run is told to leave out
  std::uint16_t count;
};

// The board in its filebase's order, changed day by day as a BBS changes it.
class Board {
 public:
  explicit Board(std::size_t size) : random_(20261224) {
    files_.reserve(size + 2);
    for (std::size_t i = 0; i < size; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "F%07zu.ZIP", i);
      // One name twice, in files far apart: the history must tell them apart by place.
      const bool twin = i == 3 || i == size - 3;
      files_.push_back({next_id_++, twin ? "README.TXT" : name, i % 9 == 0, between(0, 400)});
    }
  }

  const std::vector<File>& files() const { return files_; }
  std::uint32_t ids() const { return next_id_; }

  // One night's downloads: a fifth of the files a few each, one file 500.
  void download() {
    for (File& file : files_) {
      if (random_() % 5 == 0) file.count = capped(file.count + between(0, 30));
    }
    File& busy = files_[random_() % files_.size()];
    busy.count = capped(busy.count + 500U);
  }
  void pack(std::size_t first, std::size_t removed) {
    const auto at = files_.begin() + static_cast<std::ptrdiff_t>(first);
    files_.erase(at, at + static_cast<std::ptrdiff_t>(removed));
  }
  void reset_count(std::size_t at) { files_[at].count = 2; }
  void upload(std::size_t at, std::uint16_t count) {
    const std::uint32_t id = next_id_++;
    files_.insert(files_.begin() + static_cast<std::ptrdiff_t>(at),
                  {id, "UP" + std::to_string(id) + ".ZIP", false, count});
  }

  // The filebase as the BBS writes it, record by record.
  void write_filebase(const std::string& path) const {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) cannot_run("create " + path);
    std::vector<char> buffer;
    buffer.reserve(std::size_t{4} << 20);
    std::array<char, quorlix::kRecordSize> record{};
    for (const File& file : files_) {
      // Bytes the program must not read hold 0xEE.
      record.fill('\xEE');
      std::memset(record.data() + quorlix::kFileNameOffset, 0, quorlix::kFileNameSize);
      std::memcpy(record.data() + quorlix::kFileNameOffset, file.name.data(), file.name.size());
      put_le(record.data() + quorlix::kDownloadCountOffset, file.count, 2);
      put_le(record.data() + quorlix::kLastDownloadTimeOffset, kLastDownload, 4);
      std::memset(record.data() + quorlix::kIdCodeOffset, 0, quorlix::kIdCodeSize);
      const char* area = file.excluded ? kExcludedArea : "GEN";
      std::memcpy(record.data() + quorlix::kIdCodeOffset, area, std::strlen(area));
      char* description = record.data() + quorlix::kDescriptionOffset;
      std::memset(description, ' ', quorlix::kDescriptionLineCount * quorlix::kDescriptionLineSize);
      const std::string line = "File " + std::to_string(file.id);
      std::memcpy(description, line.data(), line.size());
      buffer.insert(buffer.end(), record.begin(), record.end());
      if (buffer.size() + record.size() > buffer.capacity()) flush(fd, buffer, path);
    }
    flush(fd, buffer, path);
    if (::close(fd) != 0) cannot_run("close " + path);
  }

 private:
  static std::uint16_t capped(unsigned count) {
    return static_cast<std::uint16_t>(std::min(count, 65535U));
  }
  static void put_le(char* at, std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  static void flush(int fd, std::vector<char>& buffer, const std::string& path) {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t written = ::write(fd, buffer.data() + done, buffer.size() - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) cannot_run("write " + path);
      done += static_cast<std::size_t>(written);
    }
    buffer.clear();
  }
  std::uint16_t between(unsigned low, unsigned high) {
    return static_cast<std::uint16_t>(low + random_() % (high - low + 1));
  }

  std::mt19937 random_;
  std::vector<File> files_;
  std::uint32_t next_id_ = 0;
};

// Every file's count on one day, by the check's id; kAbsent for a file not on the board.
using DayCounts = std::vector<std::int32_t>;
constexpr std::int32_t kAbsent = -1;

DayCounts counts_of(const Board& board) {
  DayCounts counts(board.ids(), kAbsent);
  for (const File& file : board.files()) counts[file.id] = file.count;
  return counts;
}

// The window bulletin's entries as the check computes them, "NAME COUNT" a line: a file's
// downloads since `then`, all of its count where it is new since or its count went down;
// most first, ties in the filebase's order.
std::vector<std::string> computed_entries(const Board& board, const DayCounts& then) {
  struct Entry {
    std::uint16_t downloads;
    const File* file;
  };
  std::vector<Entry> entries;
  for (const File& file : board.files()) {
    if (file.excluded) continue;
    const std::int32_t earlier = file.id < then.size() ? then[file.id] : kAbsent;
    const bool since = earlier != kAbsent && earlier <= file.count;
    const auto downloads = static_cast<std::uint16_t>(since ? file.count - earlier : file.count);
    if (downloads > 0) entries.push_back({downloads, &file});
  }
  const std::size_t kept = std::min(kEntries, entries.size());
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept),
                    entries.end(), [](const Entry& a, const Entry& b) {
                      return a.downloads != b.downloads ? a.downloads > b.downloads
                                                        : a.file < b.file;
                    });
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < kept; ++k) {
    lines.push_back(entries[k].file->name + " " + std::to_string(entries[k].downloads));
  }
  return lines;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find("\r\n"), text.size());
    lines.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 2, text.size()));
  }
  return lines;
}

// The entries a plain bulletin lists, "NAME COUNT" a line. An entry line is its place
// ("   1."), a space, the name, the count right-aligned in five columns, a space, the date
// of the last download (8), a space and 45 columns of description; a name longer than its
// column pushes the rest right, so the count is found from the line's end.
std::vector<std::string> listed_entries(std::string_view bulletin) {
  constexpr std::size_t kTail = 1 + 8 + 1 + 45;
  constexpr std::size_t kNameAt = 6;
  std::vector<std::string> entries;
  for (const std::string_view line : lines_of(bulletin)) {
    const bool entry = line.size() >= kNameAt + 5 + kTail && line.substr(4, 2) == ". " &&
                       line[3] >= '0' && line[3] <= '9';
    if (!entry) continue;
    const std::size_t count_at = line.size() - kTail - 5;
    std::string_view name = line.substr(kNameAt, count_at - kNameAt);
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    std::string_view count = line.substr(count_at, 5);
    count.remove_prefix(std::min(count.find_first_not_of(' '), count.size()));
    entries.push_back(std::string(name) + " " + std::string(count));
  }
  return entries;
}

// What a bulletin's title line says after the BBS's name.
std::string title_of(std::string_view bulletin, std::string_view bbs_name) {
  const std::vector<std::string_view> lines = lines_of(bulletin);
  for (const std::string_view line : lines) {
    const std::size_t at = line.find(bbs_name);
    if (at == std::string_view::npos) continue;
    std::string_view title = line.substr(at + bbs_name.size());
    title.remove_prefix(std::min(title.find_first_not_of(' '), title.size()));
    return std::string(title.substr(0, title.find_last_not_of(' ') + 1));
  }
  return {};
}

// The day the window counts from among the snapshots kept: the newest at least the
// window's days old, else the oldest younger one.
std::optional<int> counted_from(const std::map<int, DayCounts>& snapshots, int today) {
  std::optional<int> old_enough;
  std::optional<int> oldest_younger;
  for (const auto& [day, counts] : snapshots) {
    if (day + kWindowDays <= today) old_enough = day;
    if (day + kWindowDays > today && day < today && !oldest_younger) oldest_younger = day;
  }
  return old_enough ? old_enough : oldest_younger;
}

class Fortnight {
 public:
  Fortnight(const std::string& folder, std::size_t files)
      : folder_(folder), history_(folder + "/history"), board_(files) {}

  // Empty when every day checked; else what differed on the first day that did not.
  std::string run() {
    for (int day = 1; day <= kDays; ++day) {
      change_board(day);
      board_.write_filebase(folder_ + "/FILES.DAT");
      const std::optional<int> from = counted_from(snapshots_, day);
      const std::string failure = run_day(day, from);
      if (!failure.empty()) return "day " + std::to_string(day) + ": " + failure;
      snapshots_[day] = counts_of(board_);
      // Those older than the day counted from, once it is the window's days old, go.
      if (from && *from + kWindowDays <= day) {
        std::erase_if(snapshots_, [&](const auto& kept) { return kept.first < *from; });
      }
      const std::string kept = check_history_folder();
      if (!kept.empty()) return "day " + std::to_string(day) + ": " + kept;
      std::printf("day %2d: %s\n", day,
                  from ? ("counted from day " + std::to_string(*from)).c_str() : "no window yet");
      std::fflush(stdout);
    }
    return {};
  }

 private:
  void change_board(int day) {
    if (day > 1) board_.download();
    if (day == 5) board_.pack(board_.files().size() / 2, 7);
    if (day == 8) board_.reset_count(1);
    if (day == 9) {
      board_.upload(board_.files().size() / 3, 700);
      board_.upload(board_.files().size(), 40);
    }
  }

  std::string date_of(int day) const {
    return quorlix::LocalDay::of(local_time_.of(second_of(day)))
        .bulletin_date(quorlix::DateOrder::MonthFirst);
  }
  std::string iso_date_of(int day) const {
    return quorlix::LocalDay::of(local_time_.of(second_of(day))).iso_date();
  }

  std::string run_day(int day, std::optional<int> from) {
    // In static storage, as the program keeps it.
    static quorlix::RunState state;
    KeptConsole console;
    KeptConsole errors;
    DayClock clock(day);
    const std::string entries = std::to_string(kEntries);
    const std::array<std::string_view, 3> arguments = {"BBS.CFG", entries, kExcludedArea};
    const int status = quorlix::run(arguments, {console, errors, clock, local_time_, state});
    if (status != 0 || !errors.kept().empty()) {
      return "the run ended with status " + std::to_string(status) + ": " + errors.kept();
    }
    const std::string window_path = folder_ + "/PelmosW";
    const bool written =
        std::filesystem::exists(window_path) && std::filesystem::exists(folder_ + "/PelmosWG");
    if (!from) return written ? "window bulletins written with no earlier snapshot" : "";
    if (!written)
      return "no window bulletins, where the window counts from day " + std::to_string(*from);
    const std::string window = read_whole(window_path);
    const std::vector<std::string> expected = computed_entries(board_, snapshots_.at(*from));
    const std::vector<std::string> listed = listed_entries(window);
    if (listed != expected) return differing_entries(expected, listed, *from);
    const std::string title = title_of(window, kBbsName);
    const std::string expected_title = *from + kWindowDays == day
                                           ? std::string("Top Downloaded in the last 7 days")
                                           : "Top Downloaded since " + date_of(*from);
    if (title != expected_title) return "title \"" + title + "\", not \"" + expected_title + "\"";
    if (read_whole(folder_ + "/PelmosWG").find("Top Downloaded") == std::string::npos) {
      return "PelmosWG has no title";
    }
    return {};
  }

  static std::string differing_entries(const std::vector<std::string>& expected,
                                       const std::vector<std::string>& listed, int from) {
    std::ostringstream text;
    text << "PelmosW (counting from day " << from << ") lists " << listed.size()
         << " entries where " << expected.size() << " were computed";
    for (std::size_t k = 0; k < std::max(expected.size(), listed.size()); ++k) {
      const std::string want = k < expected.size() ? expected[k] : "(none)";
      const std::string got = k < listed.size() ? listed[k] : "(none)";
      if (want != got) {
        text << "; the first difference at place " << k + 1 << ": listed " << got << ", computed "
             << want;
        break;
      }
    }
    return text.str();
  }

  std::string check_history_folder() const {
    std::set<std::string> expected;
    for (const auto& [day, counts] : snapshots_) expected.insert(iso_date_of(day) + ".snapshot");
    std::set<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(history_, error)) {
      found.insert(entry.path().filename().string());
    }
    if (error) return "cannot list " + history_ + ": " + error.message();
    if (found == expected) return {};
    std::string text = "the history folder holds";
    for (const std::string& name : found) text += " " + name;
    text += " where it should hold";
    for (const std::string& name : expected) text += " " + name;
    return text;
  }

  std::string folder_;
  std::string history_;
  Board board_;
  std::map<int, DayCounts> snapshots_;
  quorlix::platform::LocalTime local_time_ = quorlix::platform::LocalTime::from_environment();
};

void write_config(const std::string& path) {
  std::string config;
  for (int line = 1; line <= 183; ++line) {
    if (line == 41) {
      config += "FILES";
    } else if (line == 61) {
      config += kBbsName;
    } else if (line == 183) {
      config += "0";  // dates month first
    } else {
      config += "SETTING" + std::to_string(line);
    }
    config += "\r\n";
  }
  std::ofstream out(path, std::ios::binary);
  out << config;
  if (!out.flush()) cannot_run("write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 1'000'000;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const std::string_view value = argument.substr(std::min<std::size_t>(8, argument.size()));
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), files);
    if (!argument.starts_with("--files=") || error != std::errc{} ||
        end != value.data() + value.size() || files < 10) {
      std::fprintf(stderr, "usage: quorlix_fortnight_check [--files=N], N at least 10\n");
      return 2;
    }
  }
  const char* base = std::getenv("TMPDIR");
  std::string folder =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quorlix-fortnight-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) cannot_run("make a folder in " + folder);
  folder = std::filesystem::absolute(folder).string();
  // The runs' zone: the fixed 15:00 UTC is then the same day in every sense. The window is
  // the default 7 days; the configuration names FILES in the current folder.
  ::setenv("TZ", "UTC0", 1);
  ::setenv("QUORLIX_HISTORY", (folder + "/history").c_str(), 1);
  ::unsetenv("QUORLIX_WINDOW_DAYS");
  if (::chdir(folder.c_str()) != 0) cannot_run("enter " + folder);
  write_config(folder + "/BBS.CFG");

  const auto fortnight = std::make_unique<Fortnight>(folder, files);
  const std::string failure = fortnight->run();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (!failure.empty()) {
    std::printf("FAILED on a board of %zu files: %s\n", files, failure.c_str());
    return 1;
  }
  std::printf("a fortnight on a board of %zu files: every day's PelmosW as computed\n", files);
  return 0;
}
