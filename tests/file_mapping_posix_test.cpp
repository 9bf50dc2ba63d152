// Guarded reading of a file mapping: a file that shrinks under the mapping must give a
// false result, never kill the process, and leave SIGBUS handled as it was.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/file_mapping.h"
#include "platform/read_only_file.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

class FileMappingTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }

  // Writes the test file afresh and opens it.
  void reset() {
    file_.reset();
    write_file(path_, pattern_bytes(0, 5 * kPage + 100));
    platform::ReadOnlyFile::OpenError error;
    file_ = platform::ReadOnlyFile::open(path_, platform::ReadOnlyFile::Kind::RegularFile, error);
    ASSERT_TRUE(file_);
  }

  TempDir dir_;
  const std::string path_ = dir_.file("FILES.DAT");
  std::optional<platform::ReadOnlyFile> file_;
};

// What a read saw: how far it got and whether every byte was the file's.
struct Look {
  std::uint64_t first = 0;
  std::size_t seen = 0;
  bool all_match = true;

  void operator()(std::span<const char> bytes) {
    for (; seen < bytes.size(); ++seen) {
      if (bytes[seen] != pattern(first + seen)) all_match = false;
    }
  }
};

struct SigbusHandling {
  void (*handler)(int);
  void (*action)(int, siginfo_t*, void*);
  int flags;
};

SigbusHandling current_sigbus_handling() {
  struct sigaction now {};
  ::sigaction(SIGBUS, nullptr, &now);
  // Only the flags that say how the handler is called: the C library adds its own.
  return {now.sa_handler, now.sa_sigaction,
          static_cast<int>(static_cast<unsigned>(now.sa_flags) & (SA_SIGINFO | SA_RESETHAND))};
}

TEST_F(FileMappingTest, ReadsTheRangeFromAnyOffset) {
  // 4096 falls on a page boundary only where pages are 4 KiB: with 16 KiB or 64 KiB
  // pages it lies inside the first page, as a window's start lies inside a page.
  for (const std::uint64_t offset :
       {std::uint64_t{0}, std::uint64_t{4096}, std::uint64_t{kPage + 10}, 2 * kPage - 1}) {
    SCOPED_TRACE(offset);
    std::optional<platform::FileMapping> mapping =
        platform::FileMapping::map(*file_, offset, 3 * kPage);
    ASSERT_TRUE(mapping);
    Look look{.first = offset};
    EXPECT_TRUE(mapping->read(look));
    EXPECT_EQ(look.seen, 3 * kPage);
    EXPECT_TRUE(look.all_match);
  }
}

TEST_F(FileMappingTest, RefusesWhatTheFileDoesNotHold) {
  const std::uint64_t size = 5 * kPage + 100;
  EXPECT_TRUE(platform::FileMapping::map(*file_, size - 1, 1));
  EXPECT_FALSE(platform::FileMapping::map(*file_, size - 1, 2));
  EXPECT_FALSE(platform::FileMapping::map(*file_, size, 1));
  EXPECT_FALSE(platform::FileMapping::map(*file_, 0, 0));
  EXPECT_FALSE(platform::FileMapping::map(*file_, UINT64_MAX, 1));
  file_->close();
  EXPECT_FALSE(platform::FileMapping::map(*file_, 0, 1));
}

TEST_F(FileMappingTest, FileChangedUnderTheMappingGivesFalseAndTheProcessLives) {
  const std::uint64_t offset = kPage + 10;
  const std::size_t size = 3 * kPage;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    bool expected;
  };
  const Case cases[] = {
      {"unchanged", [](const std::string&) {}, true},
      {"grown",
       [](const std::string& path) {
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(9 * kPage)), 0);
       },
       true},
      // Touching a page wholly past the new end faults.
      {"emptied", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); },
       false},
      {"cut at a page boundary inside the range",
       [](const std::string& path) {
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(2 * kPage)), 0);
       },
       false},
      // No fault: the last page is still there, zeros past the new end.
      {"cut inside the last page",
       [&](const std::string& path) {
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(offset + size - 5)), 0);
       },
       false},
  };
  const SigbusHandling before = current_sigbus_handling();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    std::optional<platform::FileMapping> mapping = platform::FileMapping::map(*file_, offset, size);
    ASSERT_TRUE(mapping);
    c.change(path_);
    Look look{.first = offset};
    EXPECT_EQ(mapping->read(look), c.expected);
    if (c.expected) {
      EXPECT_EQ(look.seen, size);
    }
    const SigbusHandling after = current_sigbus_handling();
    EXPECT_EQ(after.handler, before.handler);
    EXPECT_EQ(after.action, before.action);
    EXPECT_EQ(after.flags, before.flags);
  }
}

TEST_F(FileMappingTest, FaultOutsideTheGuardedRangeStillEndsTheProcess) {
  // Another mapping of a file that has shrunk, touched during a guarded read: that fault
  // is no shrinking of the guarded range and must not be swallowed.
  const std::string other = dir_.file("OTHER.DAT");
  write_file(other, std::string(2 * kPage, 'x'));
  const int other_fd = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other_fd, 0);
  void* other_bytes = ::mmap(nullptr, 2 * kPage, PROT_READ, MAP_SHARED, other_fd, 0);
  ASSERT_NE(other_bytes, MAP_FAILED);
  ASSERT_EQ(::truncate(other.c_str(), 0), 0);

  EXPECT_EXIT(
      {
        std::optional<platform::FileMapping> mapping = platform::FileMapping::map(*file_, 0, kPage);
        auto touch_other = [&](std::span<const char>) {
          volatile const char* lost = static_cast<const char*>(other_bytes) + kPage;
          (void)*lost;
        };
        if (mapping) (void)mapping->read(touch_other);
        std::exit(0);
      },
      // Killed by SIGBUS, or stopped by whatever handled SIGBUS before (a sanitizer).
      [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "");
  ::munmap(other_bytes, 2 * kPage);
  ::close(other_fd);
}

}  // namespace
}  // namespace quorlix::test
