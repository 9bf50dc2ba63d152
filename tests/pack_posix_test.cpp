// A real run stopped part way through its scan (SIGSTOP), its filebase packed or emptied
// by another process meanwhile, then let go on (SIGCONT): it must end with the changed
// filebase's message and leave yesterday's bulletins as they were.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support_posix.h"

namespace quorlix::test {
namespace {

constexpr std::uint64_t kRecords = 300'000;
constexpr std::uint64_t kPacked = 7;  // files the pack removes

// The percentage of the last progress line in `log`, if any.
std::optional<int> last_percent(const std::string& log) {
  const std::size_t percent = log.rfind('%');
  const std::size_t colon = log.rfind(": ", percent);
  if (percent == std::string::npos || colon == std::string::npos) return std::nullopt;
  return std::stoi(log.substr(colon + 2, percent - colon - 2));
}

TEST(StoppedRunTest, FilebasePackedWhileTheRunIsStoppedEndsIt) {
  TempDir dir;
  std::vector<std::uint16_t> counts(kRecords);
  for (std::uint64_t i = 0; i < kRecords; ++i) counts[i] = static_cast<std::uint16_t>(1 + i % 4000);
  const std::string filebase = make_filebase(counts);
  write_file(dir.file("KWIX.DAT"), make_config("FILES", "Test BBS", "0"));
  struct Case {
    const char* name;
    std::string after;  // the filebase as the pack leaves it
  };
  const Case cases[] = {{"packed", filebase.substr(kPacked * kRecordBytes)}, {"emptied", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("FILES.DAT"), filebase);
    write_old_bulletins(dir.path());
    const std::string log = dir.file("console.log");
    std::vector<std::string> argv = built_program_command({QUORLIX_BINARY, "KWIX.DAT", "5000"});
    std::optional<StartedProcessGroup> run;
    // The scan takes a few tens of milliseconds, less than a busy machine may keep this
    // test from looking. So the run goes on in slices of a millisecond, stopped between
    // them, until its console shows the scan under way and not done; a run that still
    // went by is started again.
    bool stopped = false;
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
      write_file(log, "");
      run.reset();
      std::optional<StartedProcessGroup> started =
          StartedProcessGroup::start(argv, {.working_directory = dir.path()}, log);
      ASSERT_TRUE(started);
      run.emplace(std::move(*started));
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < deadline) {
        run->stop();
        const std::optional<int> percent = last_percent(read_file(log));
        if (percent && *percent >= 1 && *percent <= 90) {
          stopped = true;
          break;
        }
        if (percent && *percent > 90) break;
        run->resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (!stopped) run->kill();
    }
    if (!stopped) {
      GTEST_SKIP() << "the scan went by five times before it could be stopped: "
                   << escaped(read_file(log));
    }
    // The BBS's pack: every record rewritten in place, the file cut to its new length.
    {
      BbsWriter writer(dir.file("FILES.DAT"));
      ASSERT_TRUE(writer.is_open());
      ASSERT_TRUE(writer.write_at(0, c.after));
      ASSERT_TRUE(writer.resize(c.after.size()));
    }
    run->resume();
    const std::optional<int> status = run->wait_for(60'000);
    ASSERT_TRUE(status) << "the run did not end";
    EXPECT_EQ(*status, 1);
    // The console's message, then the reason on standard error, both in the log.
    const std::string console = read_file(log);
    EXPECT_NE(console.find("\rFilebase changed while it was read: FILES.DAT\n\r"
                           "quorlix: FILES.DAT (in "),
              std::string::npos)
        << escaped(console.substr(console.size() > 300 ? console.size() - 300 : 0));
    EXPECT_TRUE(OldBulletinsKept(dir.path()));
    std::remove(log.c_str());
  }
}

}  // namespace
}  // namespace quorlix::test
