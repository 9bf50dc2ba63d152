// Whole runs of quorlix on large filebases, each set beside a plain sequential read of the
// same file measured in the same run.
//
// For every filebase size and every order of counts it writes a filebase and a
// configuration file into a fresh temporary folder, warms the page cache with one read,
// and then, for each entry count, alternates a plain read of the file (read() in 128 KiB
// blocks) with a run of quorlix as a child process (standard output to /dev/null). The
// child runs in the folder given by --bulletins, the temporary folder by default, and
// writes both bulletins there; each is synced to disk before it replaces the old one,
// so a folder on a memory file system shows the run without the disk's flush time.
// Times are the best and the median of the repeats; the child's peak resident memory
// comes from wait4.
//
//   quorlix_bench [--records=200000,1000000] [--repeats=7] [--bulletins=DIR]
//                 [--quorlix=PATH]
//
// Exit status 0 when every median figure for the largest filebase meets its target.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "filebase/record.h"

namespace {

using quorlix::kRecordSize;

enum class Counts { Random, ClimbingSteps, AllZero };

const char* counts_name(Counts counts) {
  switch (counts) {
    case Counts::Random:
      return "random counts";
    case Counts::ClimbingSteps:
      return "climbing steps";
    case Counts::AllZero:
      return "all zeros";
  }
  return "";
}

// The targets against the plain read, for the largest filebase.
double ratio_target(Counts counts) { return counts == Counts::ClimbingSteps ? 2.0 : 1.3; }
constexpr double kRssTargetMiB = 8.0;

// The temporary folder, removed on every way out: its filebases are large.
std::string temporary_folder;

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "quorlix_bench: %s\n", message.c_str());
  std::error_code ignored;
  if (!temporary_folder.empty()) std::filesystem::remove_all(temporary_folder, ignored);
  std::exit(2);
}

[[noreturn]] void fail(const std::string& what) { stop(what + ": " + std::strerror(errno)); }

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fail("write");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void put_u16(char* record, std::size_t offset, std::uint16_t value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>(value >> 8);
}

void put_u32(char* record, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) record[offset + i] = static_cast<char>(value >> (8 * i));
}

// A filebase of `records` records: names FILE000000.ZIP on, 1 to 10 description lines,
// an ID code on one record in eight, the download counts in the order asked for.
void write_filebase(const std::string& path, std::uint32_t records, Counts counts) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("create " + path);
  std::mt19937 random(20240607);
  constexpr std::size_t kBlockRecords = 256;
  static std::array<char, kBlockRecords * kRecordSize> block;
  static const char* const kIdCodes[] = {"GAME", "UTIL", "TEXT", "GFX"};
  std::size_t in_block = 0;
  for (std::uint32_t r = 0; r < records; ++r) {
    char* record = block.data() + in_block * kRecordSize;
    std::memset(record, 0, kRecordSize);
    std::snprintf(record + quorlix::kFileNameOffset, quorlix::kFileNameSize, "FILE%06u.ZIP",
                  static_cast<unsigned>(r % 1000000));
    std::uint16_t count = 0;
    switch (counts) {
      case Counts::Random:
        count = static_cast<std::uint16_t>(random());
        break;
      case Counts::ClimbingSteps:
        count = static_cast<std::uint16_t>(1 + r / 5000);
        break;
      case Counts::AllZero:
        break;
    }
    put_u16(record, quorlix::kDownloadCountOffset, count);
    put_u32(record, quorlix::kLastDownloadTimeOffset,
            600000000U + static_cast<std::uint32_t>(random() % 400000000U));
    if (random() % 8 == 0) {
      std::strcpy(record + quorlix::kIdCodeOffset, kIdCodes[random() % 4]);
    }
    const std::size_t lines = 1 + random() % quorlix::kDescriptionLineCount;
    for (std::size_t line = 0; line < quorlix::kDescriptionLineCount; ++line) {
      char* text = record + quorlix::kDescriptionOffset + line * quorlix::kDescriptionLineSize;
      std::memset(text, ' ', quorlix::kDescriptionLineSize);
      if (line < lines) {
        char words[64];
        const int length =
            std::snprintf(words, sizeof words, "Line %zu of file %u, a shareware tool", line + 1,
                          static_cast<unsigned>(r));
        std::memcpy(
            text, words,
            std::min<std::size_t>(static_cast<std::size_t>(length), quorlix::kDescriptionLineSize));
      }
    }
    if (++in_block == kBlockRecords) {
      write_all(fd, block.data(), block.size());
      in_block = 0;
    }
  }
  write_all(fd, block.data(), in_block * kRecordSize);
  ::close(fd);
}

// A configuration file whose line 41 names `filebase`.
void write_config(const std::string& path, const std::string& filebase) {
  std::string config;
  for (int line = 1; line <= 183; ++line) {
    if (line == 41) {
      config += filebase;
    } else if (line == 61) {
      config += "Benchmark BBS";
    } else if (line == 183) {
      config += "0";
    } else {
      config += "SETTING" + std::to_string(line);
    }
    config += "\r\n";
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("create " + path);
  write_all(fd, config.data(), config.size());
  ::close(fd);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The baseline: the whole file read once from start to end.
double plain_read_seconds(const std::string& path) {
  static std::array<char, 128 * 1024> buffer;
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open " + path);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("read " + path);
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
  }
  ::close(fd);
  const double elapsed = seconds_since(start);
  if (total == 0 && std::filesystem::file_size(path) != 0) fail("read " + path);
  return elapsed;
}

struct RunFigures {
  double seconds = 0;
  double peak_rss_mib = 0;
};

RunFigures run_quorlix(const std::string& binary, const std::string& config,
                       const std::string& bulletins, const std::string& entry_count) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::chdir(bulletins.c_str()) != 0) {
      ::_exit(127);
    }
    ::execl(binary.c_str(), binary.c_str(), config.c_str(), entry_count.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(126);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail("wait4");
  }
  RunFigures figures{seconds_since(start), static_cast<double>(usage.ru_maxrss) / 1024.0};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    stop(binary + " failed with wait status " + std::to_string(status));
  }
  return figures;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<std::uint32_t> parse_sizes(std::string_view text) {
  std::vector<std::uint32_t> sizes;
  while (!text.empty()) {
    const std::size_t comma = std::min(text.find(','), text.size());
    sizes.push_back(static_cast<std::uint32_t>(std::stoul(std::string(text.substr(0, comma)))));
    text.remove_prefix(std::min(comma + 1, text.size()));
  }
  return sizes;
}

double own_peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint32_t> sizes = {200000, 1000000};
  int repeats = 7;
  std::string bulletins;
  std::string binary = QUORLIX_BINARY;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--records=")) {
      sizes = parse_sizes(argument.substr(10));
    } else if (argument.starts_with("--repeats=")) {
      repeats = std::max(1, std::atoi(argv[i] + 10));
    } else if (argument.starts_with("--bulletins=")) {
      bulletins = std::string(argument.substr(12));
    } else if (argument.starts_with("--quorlix=")) {
      binary = std::string(argument.substr(10));
    } else {
      std::fprintf(stderr,
                   "usage: quorlix_bench [--records=N,N..] [--repeats=N] [--bulletins=DIR] "
                   "[--quorlix=PATH]\n");
      return 2;
    }
  }
  if (sizes.empty()) return 2;
  const std::uint32_t largest = *std::max_element(sizes.begin(), sizes.end());

  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorlix-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  const std::string directory = pattern;
  temporary_folder = directory;
  const std::string filebase = directory + "/FILES.DAT";
  const std::string config = directory + "/BBS.CFG";
  // The configuration holds at most 58 characters of the path.
  if (filebase.size() > 58) stop(filebase + " is too long a path; set TMPDIR shorter");
  write_config(config, filebase);
  if (bulletins.empty()) bulletins = directory;

  std::printf("quorlix:   %s\nfilebase:  %s\nbulletins: %s\n", binary.c_str(), filebase.c_str(),
              bulletins.c_str());
  std::printf("best and median of %d runs each, warm page cache; ratio = run / read\n", repeats);
  std::printf(
      "targets for %u records, on the median ratio: <= 1.3 for random counts and all "
      "zeros, <= 2.0 for climbing steps; peak < %.0f MiB\n\n",
      static_cast<unsigned>(largest), kRssTargetMiB);
  std::printf("%9s  %-14s  %7s  %15s  %15s  %11s  %6s\n", "", "", "", "run ms", "read ms", "ratio",
              "peak");
  std::printf("%9s  %-14s  %7s  %7s %7s  %7s %7s  %5s %5s  %6s  %s\n", "records", "counts",
              "entries", "best", "median", "best", "median", "best", "med", "MiB", "target");
  bool all_met = true;
  for (const std::uint32_t records : sizes) {
    for (const Counts counts : {Counts::Random, Counts::ClimbingSteps, Counts::AllZero}) {
      write_filebase(filebase, records, counts);
      plain_read_seconds(filebase);  // into the page cache
      for (const char* entry_count : {"20", "5000"}) {
        std::vector<double> runs;
        std::vector<double> reads;
        double peak_rss = 0;
        for (int repeat = 0; repeat < repeats; ++repeat) {
          reads.push_back(plain_read_seconds(filebase));
          const RunFigures run = run_quorlix(binary, config, bulletins, entry_count);
          runs.push_back(run.seconds);
          peak_rss = std::max(peak_rss, run.peak_rss_mib);
        }
        const double run_best = *std::min_element(runs.begin(), runs.end());
        const double read_best = *std::min_element(reads.begin(), reads.end());
        const double run_median = median(runs);
        const double read_median = median(reads);
        const double ratio = run_median / read_median;
        const char* verdict = "";
        if (records == largest) {
          const bool met = ratio <= ratio_target(counts) && peak_rss < kRssTargetMiB;
          all_met = all_met && met;
          verdict = met ? "met" : "MISSED";
        }
        std::printf("%9u  %-14s  %7s  %7.1f %7.1f  %7.1f %7.1f  %5.2f %5.2f  %6.2f  %s\n", records,
                    counts_name(counts), entry_count, run_best * 1000, run_median * 1000,
                    read_best * 1000, read_median * 1000, run_best / read_best, ratio, peak_rss,
                    verdict);
        std::fflush(stdout);
      }
    }
  }
  // A forked child starts out with this process's peak, so a child's figure is its own
  // only when it lies above this one.
  std::printf("\npeak MiB of this driver, which a child inherits at fork: %.2f\n",
              own_peak_rss_mib());
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  std::printf("%s\n", all_met ? "all targets met" : "SOME TARGETS MISSED");
  return all_met ? 0 : 1;
}
