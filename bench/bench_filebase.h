#pragma once
// What both benchmarks share: filebases written the two ways a filebase comes to be in
// the page cache, the plain read they are measured against, and the page cache dropped
// for a cold run.
//
// How a file was written decides how the page cache holds it, and so what reading it
// costs. A BBS writes its filebase a record at a time through a small buffer: the page
// cache then holds it in folios of a page or two. A file written in large blocks, or read
// in from disk, sits in large folios. Each benchmark filebase is a new file, so that it
// takes on the state of the way it was written and nothing of an earlier one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix::bench {

enum class Counts { Random, ClimbingSteps, AllZero };
enum class Writing {
  RecordByRecord,  // one record at a time through an 8 KiB buffer, as a BBS writes it
  LargeBlocks,     // in blocks of 64 MiB
};

const char* counts_name(Counts counts);
const char* writing_name(Writing writing);

// Writes a new filebase of `records` records at `path` (removing any file there first)
// and syncs it, so that no write-back runs while it is measured: names FILE000000.ZIP
// on, 1 to 10 description lines, an ID code on one record in eight, the download counts
// in the order asked for.
void write_filebase(const std::string& path, std::uint32_t records, Counts counts, Writing writing);

// A buffer mapped and unmapped on its own, so that none of it stays resident in this
// process to be counted in a child's peak after fork (a child starts out with this
// process's resident memory).
class MappedBuffer {
 public:
  explicit MappedBuffer(std::size_t size);
  MappedBuffer(const MappedBuffer&) = delete;
  MappedBuffer& operator=(const MappedBuffer&) = delete;
  ~MappedBuffer();

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  char* data_;
};

// A configuration file whose line 41 names `filebase`.
void write_config(const std::string& path, const std::string& filebase);

// The baseline: the whole file read once from start to end, read() of 128 KiB at a
// time, as cat does it. Returns the seconds it took.
double plain_read_seconds(const std::string& path);

// Whether this process may empty the page cache (it needs root).
bool may_drop_page_cache();

// Writes back every dirty page and empties the page cache, so that the next read comes
// from the disk. Stops the benchmark when it cannot.
void drop_page_cache();

// How many times anyone on this machine has emptied the page cache since it started
// (0 where that is not told). On a shared machine another user's cold benchmark does,
// and a filebase read back from disk is no longer in the state it was written in: the
// benchmarks then write it again and measure once more.
std::uint64_t page_cache_drops();

double median(std::vector<double> values);

// A count of records written in decimal, 1 to 0xFFFFFFFF. False for anything else.
bool parse_record_count(std::string_view text, std::uint32_t& records);

// The load average over the last 1, 5 and 15 minutes, as uptime prints it ("-" where it
// is not told): printed beside the figures, which a busy shared machine moves.
std::string load_average();

// A goal is the figure aimed at, most often a share of the plain read; a figure is judged
// only against the goal of its own kind, for filebases of at least kGoalRecords records,
// warm (the window's warm and cold). A goal missed is shown and is not an error. The
// benchmark fails only past the goal's failure line, set far enough above it that the load
// of a shared machine does not cross it and a real regression does.
inline constexpr std::uint32_t kGoalRecords = 1000000;

struct Goal {
  double at_most;
  double failure_line;
};

enum class Verdict { Met, Missed, Failed };

Verdict judge_ratio(double ratio, Goal goal);

// "<= 1.15" and "1.725": the goal and its failure line as the tables show them.
std::string goal_text(Goal goal);
std::string failure_line_text(Goal goal);

// The worse of two.
Verdict worse(Verdict a, Verdict b);

const char* verdict_text(Verdict verdict);

// The verdicts of one benchmark run, and what they come to.
class Tally {
 public:
  void add(Verdict verdict);

  // Prints the summary line and returns the exit status: 0, or 1 when a figure is past
  // its failure line.
  int finish() const;

 private:
  int judged_ = 0;
  int missed_ = 0;
  int failed_ = 0;
};

// How many times each figure is measured: --repeats=N warm, --cold-repeats=N cold, and
// --no-cold for none cold.
struct Repeats {
  int warm;
  int cold;
  bool with_cold = true;

  // Takes `argument` if it is one of the options above.
  bool take(std::string_view argument);
};

// A new folder under `under`, or under $TMPDIR (/tmp by default) when it is empty, for
// the filebases or the download history; each folder made is removed by
// remove_temporary_folders() and by stop(): their files are large.
std::string make_temporary_folder(const std::string& under = {});
void remove_temporary_folders();

// Ends the benchmark with status 2, that of a benchmark that could not measure, after
// printing `message`, and errno's text when `with_errno`.
[[noreturn]] void stop(const std::string& message, bool with_errno = true);

}  // namespace quorlix::bench
