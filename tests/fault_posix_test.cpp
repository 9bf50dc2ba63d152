// Faults from outside the program on POSIX hosts: the BBS, or the emulator it runs in,
// holding its files open and locked while the run reads them. No lock, advisory or
// whole-file, stops a read here; Windows has its own (fault_windows_test.cpp,
// lock_windows_test.cpp).

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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

}  // namespace
}  // namespace quorlix::test
