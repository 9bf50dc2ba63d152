/*
 * Makes the benchmarks' input files, times the baseline read, watches and empties the page cache,
 * and turns measured ratios into verdicts and an exit status. A filebase is built one record at a
 * time in memory and passes through a buffered writer whose buffer size sets the size of the
 * writes. Ratios go through judge_ratio() to a Tally, whose finish() gives the status. System
 * calls that fail mostly end in stop(), which removes the folders listed in temporary_folders and
 * exits without returning, so the code after such a check can count on success.
 */
#include "bench_filebase.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "filebase/record.h"

namespace quorlix::bench {

namespace {

// Removed by remove_temporary_folders() and by stop().
std::vector<std::string> temporary_folders;

// write() may take fewer bytes than it is given, so the rest is offered again from where it
// stopped. A return of 0 counts as a failure, or the loop could spin for ever.
void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) stop("write");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Collects bytes and writes them out whenever its buffer is full, as a C stream does.
class BufferedWriter {
 public:
  BufferedWriter(int fd, std::size_t size) : fd_(fd), buffer_(size) {}

  // The buffer is flushed the moment it is full, so there is room at the top of each turn and the
  // loop always advances. With 8000 of 8192 bytes used, a put of 500 copies 192, flushes, then
  // copies the other 308.
  void put(const char* data, std::size_t size) {
    while (size > 0) {
      const std::size_t taken = std::min(size, buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, data, taken);
      used_ += taken;
      data += taken;
      size -= taken;
      if (used_ == buffer_.size()) flush();
    }
  }

  // No destructor does this: the owner must call it after the last put(), or the bytes still in
  // the buffer are lost. The descriptor stays the caller's to close.
  void flush() {
    write_all(fd_, buffer_.data(), used_);
    used_ = 0;
  }

 private:
  int fd_;
  MappedBuffer buffer_;
  std::size_t used_ = 0;
};

// Low byte first whatever the machine's own order: 0x1234 is stored as 0x34, 0x12.
void put_u16(char* record, std::size_t offset, std::uint16_t value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>(value >> 8);
}

void put_u32(char* record, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) record[offset + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

// A size of 0 makes mmap fail and so stops the benchmark. The pages start out zeroed and take up
// memory only once touched.
MappedBuffer::MappedBuffer(std::size_t size) : size_(size) {
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) stop("mmap");
  data_ = static_cast<char*>(memory);
}

MappedBuffer::~MappedBuffer() { ::munmap(data_, size_); }

const char* counts_name(Counts counts) {
  switch (counts) {
    case Counts::Random:
      return "random";
    case Counts::ClimbingSteps:
      return "climbing steps";
    case Counts::AllZero:
      return "all zeros";
  }
  return "";
}

const char* writing_name(Writing writing) {
  switch (writing) {
    case Writing::RecordByRecord:
      return "record by record";
    case Writing::LargeBlocks:
      return "64 MiB blocks";
  }
  return "";
}

void write_filebase(const std::string& path, std::uint32_t records, Counts counts,
                    Writing writing) {
  // Unlinked, not truncated, so that the path gets a new file; a path with nothing there is fine.
  // O_EXCL below then refuses a file that turns up in between.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) stop("remove " + path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) stop("create " + path);
  {
    BufferedWriter out(
        fd, writing == Writing::RecordByRecord ? std::size_t{8} << 10 : std::size_t{64} << 20);
    // The seed is fixed, so the same records and counts give the same bytes in both ways of
    // writing. Counts::Random draws one number more per record, which shifts the times, codes and
    // line counts away from those of the other two orders.
    std::mt19937 random(20240607);
    static const char* const kIdCodes[] = {"GAME", "UTIL", "TEXT", "GFX"};
    std::array<char, kRecordSize> record{};
    for (std::uint32_t r = 0; r < records; ++r) {
      record.fill('\0');
      // The remainder keeps the number to six digits, so names repeat in large filebases: record
      // 1000000 is FILE000000.ZIP again.
      std::snprintf(record.data() + kFileNameOffset, kFileNameSize, "FILE%06u.ZIP",
                    static_cast<unsigned>(r % 1000000));
      std::uint16_t count = 0;
      switch (counts) {
        case Counts::Random:
          count = static_cast<std::uint16_t>(random());
          break;
        case Counts::ClimbingSteps:
          // Steps of 5000 records: 0 to 4999 get 1, 5000 to 9999 get 2, and record 999999 gets
          // 200.
          count = static_cast<std::uint16_t>(1 + r / 5000);
          break;
        case Counts::AllZero:
          break;
      }
      put_u16(record.data(), kDownloadCountOffset, count);
      // Gives 600000000 to 999999999, which fits in 32 bits.
      put_u32(record.data(), kLastDownloadTimeOffset,
              600000000U + static_cast<std::uint32_t>(random() % 400000000U));
      // The second number is drawn only for the records chosen, one in eight on average. The
      // others keep the zeros of fill().
      if (random() % 8 == 0) std::strcpy(record.data() + kIdCodeOffset, kIdCodes[random() % 4]);
      const std::size_t lines = 1 + random() % kDescriptionLineCount;
      for (std::size_t line = 0; line < kDescriptionLineCount; ++line) {
        char* text = record.data() + kDescriptionOffset + line * kDescriptionLineSize;
        // Text lines are padded with spaces and carry no terminator; the lines past the last used
        // one stay all spaces.
        std::memset(text, ' ', kDescriptionLineSize);
        if (line < lines) {
          char words[64];
          const int length =
              std::snprintf(words, sizeof words, "Line %zu of file %u, a shareware tool", line + 1,
                            static_cast<unsigned>(r));
          std::memcpy(
              text, words,
              std::min<std::size_t>(static_cast<std::size_t>(length), kDescriptionLineSize));
        }
      }
      out.put(record.data(), record.size());
    }
    out.flush();
  }
  if (::fsync(fd) != 0) stop("sync " + path);
  ::close(fd);
}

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
  if (fd < 0) stop("create " + path);
  write_all(fd, config.data(), config.size());
  ::close(fd);
}

double plain_read_seconds(const std::string& path) {
  // Static, so that no timed call has to allocate it. Calls share it and must not overlap.
  static std::array<char, 128 * 1024> buffer;
  // The time covers open, reads and close, the same span the scan is timed over.
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) stop("open " + path);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) stop("read " + path);
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
  }
  ::close(fd);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // An empty file would give a time that means nothing as the divisor of a ratio.
  if (total == 0) stop("nothing to read in " + path, false);
  return elapsed;
}

constexpr const char* kDropCaches = "/proc/sys/vm/drop_caches";

bool may_drop_page_cache() { return ::access(kDropCaches, W_OK) == 0; }

// The sync comes first because the kernel drops only clean pages: dirty ones would stay in the
// cache.
void drop_page_cache() {
  ::sync();
  const int fd = ::open(kDropCaches, O_WRONLY | O_CLOEXEC);
  if (fd < 0) stop(std::string("open ") + kDropCaches);
  if (::write(fd, "3", 1) != 1) stop(std::string("write ") + kDropCaches);
  ::close(fd);
}

// Callers compare two readings, so where the counter is not told both are 0 and no drop is seen.
std::uint64_t page_cache_drops() {
  std::uint64_t drops = 0;
  if (FILE* vmstat = std::fopen("/proc/vmstat", "r")) {
    char name[64];
    unsigned long long value = 0;
    while (std::fscanf(vmstat, "%63s %llu", name, &value) == 2) {
      if (std::strcmp(name, "drop_pagecache") == 0) drops = value;
    }
    std::fclose(vmstat);
  }
  return drops;
}

// Takes a copy, since it sorts. An even number of values gives the mean of the middle two: 4, 1,
// 3, 2 gives 2.5. No values give 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The whole text must be digits: "12k", "+5", "0" and 4294967296, one too large, are refused, and
// records then keeps its old value.
bool parse_record_count(std::string_view text, std::uint32_t& records) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value == 0) return false;
  records = value;
  return true;
}

std::string load_average() {
  double loads[3] = {0, 0, 0};
  FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return "-";
  const bool told = std::fscanf(file, "%lf %lf %lf", &loads[0], &loads[1], &loads[2]) == 3;
  std::fclose(file);
  if (!told) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", loads[0], loads[1], loads[2]);
  return text;
}

namespace {

// As few digits as it takes: 1.3, 1.625.
std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

Verdict judge_ratio(double ratio, Goal goal) {
  if (ratio <= goal.at_most) return Verdict::Met;
  return ratio <= goal.failure_line ? Verdict::Missed : Verdict::Failed;
}

std::string goal_text(Goal goal) { return "<= " + number_text(goal.at_most); }

std::string failure_line_text(Goal goal) { return number_text(goal.failure_line); }

// Relies on Verdict listing its values from best to worst.
Verdict worse(Verdict a, Verdict b) { return std::max(a, b); }

const char* verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::Met:
      return "met";
    case Verdict::Missed:
      return "missed, inside the failure line";
    case Verdict::Failed:
      return "PAST THE FAILURE LINE";
  }
  return "";
}

void Tally::add(Verdict verdict) {
  ++judged_;
  if (verdict == Verdict::Missed) ++missed_;
  if (verdict == Verdict::Failed) ++failed_;
}

// Failures are looked at first, and they alone give status 1; a run with nothing judged, or with
// goals only missed, returns 0.
int Tally::finish() const {
  if (failed_ > 0) {
    std::printf("%d figure(s) PAST THEIR FAILURE LINE: a regression\n", failed_);
    return 1;
  }
  if (judged_ == 0) {
    std::printf("no figure judged: the goals are for warm runs of %u records and more\n",
                static_cast<unsigned>(kGoalRecords));
  } else if (missed_ > 0) {
    std::printf("%d figure(s) missed their goal, none past its failure line\n", missed_);
  } else {
    std::printf("every figure met its goal\n");
  }
  return 0;
}

bool Repeats::take(std::string_view argument) {
  auto number = [&](std::size_t prefix) {
    // Text that is no number reads as 0 and is raised to 1, so at least one run is made. The
    // prefixes passed below are the lengths of the option names with their equals sign.
    return std::max(1, std::atoi(std::string(argument.substr(prefix)).c_str()));
  };
  if (argument.starts_with("--repeats=")) {
    warm = number(10);
  } else if (argument.starts_with("--cold-repeats=")) {
    cold = number(15);
  } else if (argument == "--no-cold") {
    with_cold = false;
  } else {
    return false;
  }
  return true;
}

void stop(const std::string& message, bool with_errno) {
  // Kept before fflush() and fprintf(), which may change errno.
  const int error = errno;
  std::fflush(stdout);
  std::fprintf(stderr, "quorlix bench: %s%s%s\n", message.c_str(), with_errno ? ": " : "",
               with_errno ? std::strerror(error) : "");
  // exit() destroys no local objects, so the folders have to be removed here.
  remove_temporary_folders();
  std::exit(2);
}

std::string make_temporary_folder(const std::string& under) {
  const char* base = std::getenv("TMPDIR");
  const std::string parent = !under.empty()                     ? under
                             : base != nullptr && *base != '\0' ? base
                                                                : "/tmp";
  // mkdtemp() writes the folder's real name over the six X's, so the string must be modifiable.
  std::string pattern = parent + "/quorlix-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) stop("mkdtemp in " + parent);
  // Absolute, for a child that changes folder still finds the files in it.
  temporary_folders.push_back(std::filesystem::absolute(pattern).string());
  return temporary_folders.back();
}

// A folder that cannot be removed does not hold up the rest. The list is emptied at the end, so a
// second call does nothing.
void remove_temporary_folders() {
  std::error_code ignored;
  // The newest first: one may lie inside another.
  for (auto folder = temporary_folders.rbegin(); folder != temporary_folders.rend(); ++folder) {
    std::filesystem::remove_all(*folder, ignored);
  }
  temporary_folders.clear();
}

}  // namespace quorlix::bench
