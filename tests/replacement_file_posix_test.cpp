// Replacing an output file on POSIX hosts: links, devices, permission bits and owners,
// and a run stopped by a signal.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix_calls.h"
#include "platform/replacement_file.h"
#include "replacement_fixture.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

using platform::ReplacementFile;

struct stat status_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// A bulletin linked elsewhere (say into the BBS's own text folder) is replaced there; the
// link stays a link.
TEST_F(ReplacementFileTest, SymbolicLinkIsReplacedAtItsTarget) {
  struct Case {
    const char* label;
    std::string link_text;
    bool target_exists;
  };
  const Case cases[] = {
      {"relative", "texts/top.txt", true},
      {"absolute", dir_.file("texts/top.txt"), true},
      {"dangling", "texts/top.txt", false},
      {"chain", "Second", true},  // Pelmos -> Second -> texts/top.txt
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dir_.file("texts"));
    std::filesystem::remove(target());
    std::filesystem::remove(dir_.file("Second"));
    std::filesystem::create_directory(dir_.file("texts"));
    if (c.target_exists) write_file(dir_.file("texts/top.txt"), std::string(5000, 'o'));
    if (c.link_text == "Second") {
      std::filesystem::create_symlink("texts/top.txt", dir_.file("Second"));
    }
    std::filesystem::create_symlink(c.link_text, target());

    ASSERT_TRUE(replace(target(), "new\r\n"));
    EXPECT_TRUE(std::filesystem::is_symlink(target()));
    EXPECT_EQ(std::filesystem::read_symlink(target()).string(), c.link_text);
    EXPECT_TRUE(SameBytes("new\r\n", read_file(dir_.file("texts/top.txt"))));
    EXPECT_EQ(list_directory(dir_.file("texts")), std::vector<std::string>{"top.txt"});
  }
}

// A device cannot be renamed over; the bulletin goes into it as a plain open would.
TEST_F(ReplacementFileTest, DeviceBehindLinkIsWrittenInPlace) {
  std::filesystem::create_symlink("/dev/null", target());
  ASSERT_TRUE(replace(target(), "new\r\n"));
  EXPECT_EQ(std::filesystem::read_symlink(target()).string(), "/dev/null");
  EXPECT_TRUE(S_ISCHR(status_of("/dev/null").st_mode));
  EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
}

TEST_F(ReplacementFileTest, ExistingTargetKeepsItsModeAndOwner) {
  for (const mode_t mode : {0640u, 0604u, 0755u, 0444u}) {
    SCOPED_TRACE(mode);
    write_file(target(), "old\r\n");
    ASSERT_EQ(::chmod(target().c_str(), mode), 0);
    if (::geteuid() == 0) ASSERT_EQ(::chown(target().c_str(), 1234, 4321), 0);

    // A read-only bulletin stops only a user without the right to override it.
    const bool writable = ::geteuid() == 0 || (mode & 0200) != 0;
    ASSERT_EQ(replace(target(), "new\r\n"), writable);
    if (!writable) continue;
    const struct stat status = status_of(target());
    EXPECT_EQ(status.st_mode & 07777, mode);
    if (::geteuid() == 0) {
      EXPECT_EQ(status.st_uid, 1234u);
      EXPECT_EQ(status.st_gid, 4321u);
    }
    EXPECT_TRUE(SameBytes("new\r\n", read_file(target())));
  }
}

TEST_F(ReplacementFileTest, NewTargetGetsWhatAPlainCreateGives) {
  for (const mode_t mask : {027u, 022u, 0u}) {
    SCOPED_TRACE(mask);
    std::filesystem::remove(target());
    const mode_t saved = ::umask(mask);
    const bool replaced = replace(target(), "new\r\n");
    ::umask(saved);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(status_of(target()).st_mode & 07777, 0666 & ~mask);
  }
}

// Where a plain open for writing fails through a link, so does the replacement.
TEST_F(ReplacementFileTest, LinkThatCannotBeOpened) {
  struct Case {
    const char* label;
    void (*make)(const std::string& directory);
  };
  const Case cases[] = {
      {"link to a directory",
       [](const std::string& d) {
         std::filesystem::create_directory(d + "/sub");
         std::filesystem::create_symlink("sub", d + "/Pelmos");
       }},
      {"link loop",
       [](const std::string& d) { std::filesystem::create_symlink("Pelmos", d + "/Pelmos"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir dir;
    c.make(dir.path());
    const std::vector<std::string> before = list_directory(dir.path());
    EXPECT_FALSE(ReplacementFile::create(dir.file("Pelmos")).has_value());
    EXPECT_EQ(list_directory(dir.path()), before);
  }
}

// Stands in for the calls behind the unnamed temporary file, and puts them back.
class ScopedPosixCalls {
 public:
  explicit ScopedPosixCalls(platform::PosixCalls calls) : saved_(platform::posix_calls()) {
    platform::posix_calls() = calls;
  }
  ~ScopedPosixCalls() { platform::posix_calls() = saved_; }
  ScopedPosixCalls(const ScopedPosixCalls&) = delete;
  ScopedPosixCalls& operator=(const ScopedPosixCalls&) = delete;

 private:
  platform::PosixCalls saved_;
};

int refuse_unnamed(const std::string& /*folder*/) {
  errno = EOPNOTSUPP;  // as a file system without O_TMPFILE answers
  return -1;
}

// A run stopped in the middle of a bulletin leaves the old bulletin and no temporary file,
// a named one included.
TEST_F(ReplacementFileTest, TerminationRemovesTemporaryFile) {
  platform::PosixCalls named;
  named.create_unnamed = &refuse_unnamed;
  for (const platform::PosixCalls& calls : {platform::PosixCalls{}, named}) {
    SCOPED_TRACE(calls.create_unnamed == &refuse_unnamed ? "named" : "unnamed");
    const ScopedPosixCalls stand_in(calls);
    write_file(target(), "old\r\n");
    const std::string path = target();
    EXPECT_EXIT(
        {
          platform::remove_temporary_files_on_termination();
          std::optional<ReplacementFile> file = ReplacementFile::create(path);
          if (file && file->write("half")) std::raise(SIGTERM);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(read_file(target()), "old\r\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
  }
}

// Where no unnamed file can be had, or one cannot be linked in, the bulletin still goes
// in whole, keeps its mode and leaves nothing behind.
TEST_F(ReplacementFileTest, WithoutUnnamedFilesTheNamedWayStillWorks) {
  struct Case {
    const char* label;
    platform::PosixCalls calls;
    bool named_while_written;
  };
  platform::PosixCalls refused;
  refused.create_unnamed = &refuse_unnamed;
  platform::PosixCalls unlinkable;
  unlinkable.link_unnamed = [](int, const std::string&) {
    errno = ENOENT;  // no /proc, and no privilege to link by descriptor
    return false;
  };
  const Case cases[] = {{"file system refuses unnamed files", refused, true},
                        {"unnamed file cannot be linked in", unlinkable, false}};
  // More than one block of the copy from an unlinkable file.
  std::string content;
  for (int line = 0; content.size() < 200'000; ++line) {
    content += "line " + std::to_string(line) + "\r\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ScopedPosixCalls stand_in(c.calls);
    for (const bool commit : {false, true}) {
      SCOPED_TRACE(commit ? "committed" : "abandoned");
      write_file(target(), "old\r\n");
      ASSERT_EQ(::chmod(target().c_str(), 0640), 0);
      {
        std::optional<ReplacementFile> file = ReplacementFile::create(target());
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write(content));
        const std::vector<std::string> during = listing();
        ASSERT_EQ(during.size(), c.named_while_written ? 2u : 1u);
        EXPECT_TRUE(during.size() == 1 || during[0].starts_with(".Pelmos.")) << during[0];
        if (commit) ASSERT_TRUE(file->commit());
      }
      EXPECT_TRUE(SameBytes(commit ? content : "old\r\n", read_file(target())));
      EXPECT_EQ(status_of(target()).st_mode & 07777, 0640u);
      EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
    }
  }
}

}  // namespace
}  // namespace quorlix::test
