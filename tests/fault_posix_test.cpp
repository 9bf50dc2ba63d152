// Faults from outside the program on POSIX hosts: the BBS, or the emulator it runs in,
// holding its files open and locked while the run reads them (no lock, advisory or
// whole-file, stops a read here; Windows has its own: fault_windows_test.cpp,
// lock_windows_test.cpp); and a filebase that is a FIFO or a device.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/posix_calls.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

// The BBS's configuration and a filebase of three files beside it.
class BbsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { write_test_bbs(dir_.path(), make_filebase({30, 20, 10})); }

  TempDir dir_;
};

TEST_F(BbsFilesTest, FilesHeldOpenAndLockedByAnotherProcessDoNotStopTheRun) {
  // Made before the fork: the child may only make system calls.
  const std::string held[] = {dir_.file("KWIX.DAT"), dir_.file("FILES.DAT")};
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The BBS: both files open for writing, each locked whole both ways.
    ::close(ready[0]);
    for (const std::string& path : held) {
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      if (fd < 0 || ::fcntl(fd, F_SETLK, &whole) != 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    }
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool locked = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);

  ProcessResult result;
  if (locked) {
    result = run_quorlix({"KWIX.DAT", "2"}, {.working_directory = dir_.path(),
                                             .environment = {{"TZ", "UTC0"}},
                                             .time_limit_seconds = 20});
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_TRUE(locked) << "the other process could not lock the files";

  EXPECT_TRUE(RanWhole(result)) << "the run waited for the other process (stopped at 20 s)";
  EXPECT_NE(read_file(dir_.file("Pelmos")).find("FILE0000.ZIP"), std::string::npos);
}

// Every open the run makes, with what it asked for; the descriptors of the looks (O_PATH)
// at `watched`, and whether anything read it: an open of its name for reading, or a
// reopen of one of those looks.
struct WatchedOpens {
  std::string watched;
  std::set<int> looks;
  int looked = 0;
  int read = 0;
};
WatchedOpens* watched_opens = nullptr;

int watching_open(const char* path, int flags, mode_t mode) {
  const int fd = ::open(path, flags, mode);
  WatchedOpens& opens = *watched_opens;
  const std::string name = path;
  int looked_at = -1;
  if (std::sscanf(path, "/proc/self/fd/%d", &looked_at) == 1 && opens.looks.count(looked_at) > 0) {
    ++opens.read;
  } else if (name == opens.watched) {
    if ((flags & O_PATH) != 0) {
      ++opens.looked;
      if (fd >= 0) opens.looks.insert(fd);
    } else {
      ++opens.read;
    }
  }
  return fd;
}

int watching_close(int fd) {
  watched_opens->looks.erase(fd);
  return ::close(fd);
}

// The first block device in /dev, if any.
std::optional<std::string> some_block_device() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    struct stat status {};
    if (::stat(entry.path().c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
      return entry.path().string();
    }
  }
  return std::nullopt;
}

// Opening a device can act on it (a watchdog arms, a tape rewinds, a serial line is
// claimed), and a FIFO would never end the scan: a filebase that is one of these is looked
// at, found not to be a regular file, and never opened for reading.
TEST(FilebaseLookTest, FifoAndDevicesAreNeverOpenedForReading) {
  struct Case {
    const char* name;
    std::optional<std::string> device;  // else a FIFO
  };
  const Case cases[] = {
      {"a FIFO", std::nullopt},
      {"a character device", "/dev/zero"},
      {"a block device", some_block_device()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    write_file(dir.file("KWIX.DAT"), make_config("FILES", "Test BBS", "0"));
    const std::string filebase = dir.file("FILES.DAT");
    if (c.device) {
      std::filesystem::create_symlink(*c.device, filebase);
    } else if (std::string_view(c.name) != "a FIFO") {
      // No block device in /dev (a container): root makes one, the numbers of the first
      // loop device. It is never opened, so it needs no device behind it.
      if (::mknod(filebase.c_str(), S_IFBLK | 0600, ::makedev(7, 0)) != 0) {
        std::printf("[   NOTE   ] %s: none in /dev, and none can be made: %s\n", c.name,
                    std::strerror(errno));
        continue;
      }
    } else {
      ASSERT_EQ(::mkfifo(filebase.c_str(), 0644), 0) << std::strerror(errno);
    }
    // Line 41 names it relative to the run's folder.
    WatchedOpens opens{.watched = "FILES.DAT", .looks = {}};
    watched_opens = &opens;
    const platform::PosixCalls saved = platform::posix_calls();
    platform::posix_calls().open = &watching_open;
    platform::posix_calls().close = &watching_close;
    const RunOutput output = run_in_process(dir.path(), {"KWIX.DAT", "5"});
    platform::posix_calls() = saved;
    watched_opens = nullptr;

    EXPECT_EQ(opens.looked, 1);
    EXPECT_EQ(opens.read, 0);
    EXPECT_EQ(output.status, 1);
    EXPECT_TRUE(
        SameBytes(std::string(kBanner) + "Error opening filebase FILES.DAT\r\n", output.console));
    EXPECT_TRUE(
        SameBytes(reason_line(dir.path(), "FILES.DAT", "not a regular file"), output.errors));
  }
}

}  // namespace
}  // namespace quorlix::test
