// A real run held part way through its scan, its filebase packed or emptied by another
// process meanwhile, then let go on: it must end with the changed filebase's message and
// leave yesterday's bulletins as they were.
//
// The run is held at a moment of its own choosing, not of the machine's: its console is a
// pipe the test has filled all but a progress line short, so the run waits in the write of
// that line, the scan half done, until the test reads the pipe.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support_posix.h"

namespace quorlix::test {
namespace {

constexpr std::uint64_t kRecords = 300'000;
constexpr std::uint64_t kPacked = 7;  // files the pack removes
// The run is held before it prints the progress line of this percentage.
constexpr std::size_t kHeldAt = 50;
constexpr std::size_t kProgressLineSize = 28;  // "\rFilebase scan progress: 07%"

TEST(StoppedRunTest, FilebasePackedWhileTheRunIsHeldEndsIt) {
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
  const std::vector<std::string> argv = built_program_command({QUORLIX_BINARY, "KWIX.DAT", "5000"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("FILES.DAT"), filebase);
    write_old_bulletins(dir.path());
    const std::string console = dir.file("console");
    ASSERT_EQ(::mkfifo(console.c_str(), 0600), 0) << std::strerror(errno);
    const int reader = ::open(console.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int filler = ::open(console.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    (void)::fcntl(reader, F_SETPIPE_SZ, 4096);
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0) << std::strerror(errno);
    // Room for the banner and the lines before the one the run is held at, and one byte
    // short of that line.
    const std::size_t before = kBanner.size() + kHeldAt * kProgressLineSize;
    const std::size_t full = static_cast<std::size_t>(capacity) - (kProgressLineSize - 1);
    ASSERT_GT(full, before);
    const std::string fill(full - before, '#');
    ASSERT_EQ(::write(filler, fill.data(), fill.size()), static_cast<ssize_t>(fill.size()));

    std::optional<StartedProcessGroup> run =
        StartedProcessGroup::start(argv, {.working_directory = dir.path()}, console);
    ASSERT_TRUE(run);
    ::close(filler);
    // The pipe as full as the run can make it: held in its next write.
    int held = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < deadline && held != static_cast<int>(full);
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
      ASSERT_EQ(::ioctl(reader, FIONREAD, &held), 0);
    }
    ASSERT_EQ(held, static_cast<int>(full)) << "the run never got as far as it was held";

    // The BBS's pack: every record rewritten in place, the file cut to its new length.
    {
      BbsWriter writer(dir.file("FILES.DAT"));
      ASSERT_TRUE(writer.is_open());
      ASSERT_TRUE(writer.write_at(0, c.after));
      ASSERT_TRUE(writer.resize(c.after.size()));
    }
    // Let go: the pipe read as the run writes it, to its end.
    std::string output;
    std::optional<int> status;
    const auto read_what_is_there = [&] {
      char bytes[4096];
      ssize_t got;
      while ((got = ::read(reader, bytes, sizeof bytes)) > 0) {
        output.append(bytes, static_cast<std::size_t>(got));
      }
    };
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !status && std::chrono::steady_clock::now() < deadline;) {
      read_what_is_there();
      status = run->wait_for(5);
    }
    read_what_is_there();
    ::close(reader);
    ASSERT_TRUE(status) << "the run did not end";
    EXPECT_EQ(*status, 1);
    EXPECT_TRUE(output.starts_with(fill + std::string(kBanner)));
    // The line it was held at, then the console's message, then the reason on standard
    // error, which shares the pipe.
    EXPECT_NE(output.find("\rFilebase scan progress: 50%"), std::string::npos);
    EXPECT_NE(output.find("\rFilebase changed while it was read: FILES.DAT\n\r"
                          "quorlix: FILES.DAT (in "),
              std::string::npos)
        << escaped(output.substr(output.size() > 300 ? output.size() - 300 : 0));
    EXPECT_TRUE(OldBulletinsKept(dir.path()));
    std::remove(console.c_str());
  }
}

}  // namespace
}  // namespace quorlix::test
