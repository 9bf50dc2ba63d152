// Replacing an output file on POSIX hosts: links and what is not a regular file;
// permission bits and owners, carried over where the file system allows and never wider;
// temporary files that cannot be made; runs in other PID namespaces; and a run stopped by
// a signal.
//
// The faults are made as the host makes them: real FIFOs, sockets, terminals and device
// nodes, tmpfs mounts with no inode left in a mount namespace of the test's own, a folder
// made immutable, a user without the right to the folder. Those need root, as CI runs the
// suite; elsewhere they skip and say so. The same faults made through the call table, as
// any user, are in injected_fault_test.cpp.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix_calls.h"
#include "platform/replacement_file.h"
#include "replacement_fixture.h"
#include "rules/temporary_name.h"
#include "test_support.h"
#include "test_support_posix.h"

namespace quorlix::test {
namespace {

using platform::ReplacementFile;
using Reason = platform::ReplacementError::Reason;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct stat status_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

bool running_as_root() { return ::geteuid() == 0; }

// Stands in for some of the calls, and puts them back.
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

// A bulletin linked elsewhere (say into the BBS's own text folder) is replaced there, as
// an open would write it; the link stays a link. A link to nothing is not followed into
// the making of a file: the run says so and makes none.
TEST_F(ReplacementFileTest, SymbolicLinkIsReplacedAtItsTarget) {
  struct Case {
    const char* label;
    std::string link_text;
    bool target_exists;
  };
  const Case cases[] = {
      {"relative", "texts/top.txt", true},
      {"absolute", dir_.file("texts/top.txt"), true},
      {"chain", "Second", true},  // Pelmos -> Second -> texts/top.txt
      {"to nothing", "texts/top.txt", false},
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

    const Replaced replaced = replace_noting(target(), "new\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(target()));
    EXPECT_EQ(std::filesystem::read_symlink(target()).string(), c.link_text);
    if (c.target_exists) {
      EXPECT_TRUE(replaced.committed) << text_of(replaced.error);
      EXPECT_TRUE(SameBytes("new\r\n", read_file(dir_.file("texts/top.txt"))));
      EXPECT_EQ(list_directory(dir_.file("texts")), std::vector<std::string>{"top.txt"});
    } else {
      EXPECT_FALSE(replaced.started);
      EXPECT_EQ(text_of(replaced.error), text_of(expected_error(Reason::LinkToNothing, target())));
      EXPECT_TRUE(list_directory(dir_.file("texts")).empty());
    }
  }
}

// What stands at the target is never renamed over, nor written: a FIFO, whether a
// reader waits on it or not, a link to one, a socket, a folder are refused at once.
TEST_F(ReplacementFileTest, TargetThatIsNotARegularFile) {
  struct Case {
    const char* label;
    // Makes what stands at Pelmos; the FIFO made, if any.
    std::optional<std::string> (*make)(const std::string& folder, const std::string& pelmos);
  };
  const Case cases[] = {
      {"FIFO",
       [](const std::string&, const std::string& pelmos) -> std::optional<std::string> {
         EXPECT_EQ(::mkfifo(pelmos.c_str(), 0644), 0);
         return pelmos;
       }},
      {"link to a FIFO",
       [](const std::string& folder, const std::string& pelmos) -> std::optional<std::string> {
         EXPECT_EQ(::mkfifo((folder + "/pipe").c_str(), 0644), 0);
         EXPECT_EQ(::symlink("pipe", pelmos.c_str()), 0);
         return folder + "/pipe";
       }},
      {"socket",
       [](const std::string&, const std::string& pelmos) -> std::optional<std::string> {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         EXPECT_LT(pelmos.size(), sizeof address.sun_path);
         std::strncpy(address.sun_path, pelmos.c_str(), sizeof address.sun_path - 1);
         EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
         return std::nullopt;
       }},
      {"folder",
       [](const std::string&, const std::string& pelmos) -> std::optional<std::string> {
         make_directory(pelmos);
         return std::nullopt;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir dir;
    const std::string pelmos = dir.file("Pelmos");
    const std::optional<std::string> fifo = c.make(dir.path(), pelmos);
    // A reader waiting, as a program that shows the bulletin might: a replacement that
    // opened the FIFO would now write to it.
    const int reader = fifo ? ::open(fifo->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    const std::vector<std::string> before = list_directory(dir.path());

    const Replaced replaced = replace_noting(pelmos, "new\r\n");
    EXPECT_FALSE(replaced.started);
    EXPECT_EQ(text_of(replaced.error),
              text_of(expected_error(Reason::NotRegularFile, fifo.value_or(pelmos))));
    EXPECT_EQ(list_directory(dir.path()), before);
    if (reader >= 0) {
      char byte = 0;
      EXPECT_EQ(::read(reader, &byte, 1), 0) << "the reader got something";
      ::close(reader);
    }
  }
}

#ifdef __linux__
// The opens, reads and writes of the node at a path from here on, as inotify reports
// them: what a device would have seen.
class NodeWatch {
 public:
  explicit NodeWatch(const std::string& path)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        watch_(fd_ < 0 ? -1
                       : ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY)) {}
  ~NodeWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  NodeWatch(const NodeWatch&) = delete;
  NodeWatch& operator=(const NodeWatch&) = delete;

  bool watching() const { return watch_ >= 0; }
  // The events since the last call.
  int events() {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return count;
      for (ssize_t at = 0; at < got;) {
        inotify_event event{};
        std::memcpy(&event, buffer + at, sizeof event);
        ++count;
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
  }

 private:
  int fd_;
  int watch_;
};

// A root run must not write a bulletin onto a device (a disk, /dev/watchdog, a tape), nor
// even open one to look, since opening some acts on them: a watchdog arms itself. The
// null device alone is written, as the plain open writes it, which is no warning's
// matter.
TEST(ReplacementDeviceTest, NoDeviceButTheNullDeviceIsOpened) {
  if (!running_as_root()) GTEST_SKIP() << "needs root, to make device nodes";
  struct Case {
    const char* label;
    dev_t device;
    bool behind_link;
    bool written;
  };
  const Case cases[] = {
      {"character device", ::makedev(1, 5), false, false},  // the numbers of /dev/zero
      {"character device behind a link", ::makedev(1, 5), true, false},
      {"the null device's node", ::makedev(1, 3), false, true},
      {"the null device's node behind a link", ::makedev(1, 3), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir dir;
    const std::string pelmos = dir.file("Pelmos");
    const std::string node = c.behind_link ? dir.file("device") : pelmos;
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, c.device), 0) << std::strerror(errno);
    if (c.behind_link) {
      ASSERT_EQ(::symlink("device", pelmos.c_str()), 0);
    }
    NodeWatch watch(node);
    ASSERT_TRUE(watch.watching());
    const int look = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
    // A temporary folder mounted nodev makes the nodes but refuses to open them.
    if (look < 0) {
      GTEST_SKIP() << "device nodes cannot be opened in " << dir.path()
                   << " (mounted nodev?): " << std::strerror(errno);
    }
    ::close(look);
    ASSERT_GT(watch.events(), 0) << "the watch does not see opens of the node";
    const std::vector<std::string> before = list_directory(dir.path());

    const Replaced replaced = replace_noting(pelmos, "new\r\n");
    if (c.written) {
      EXPECT_TRUE(replaced.committed) << text_of(replaced.error);
      EXPECT_FALSE(replaced.in_place.has_value());
      EXPECT_GT(watch.events(), 0);
    } else {
      EXPECT_FALSE(replaced.started);
      EXPECT_EQ(text_of(replaced.error), text_of(expected_error(Reason::NotRegularFile, node)));
      EXPECT_EQ(watch.events(), 0) << "the replacement opened, read or wrote the device";
    }
    EXPECT_TRUE(S_ISCHR(status_of(node).st_mode));
    EXPECT_EQ(list_directory(dir.path()), before);
  }
}
#endif

// A terminal, as a link may name one: the bulletin must not appear on it.
TEST_F(ReplacementFileTest, TerminalBehindALinkIsRefused) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  ASSERT_EQ(::symlink(terminal.c_str(), target().c_str()), 0);

  const Replaced replaced = replace_noting(target(), "new\r\n");
  EXPECT_FALSE(replaced.started);
  EXPECT_EQ(text_of(replaced.error), text_of(expected_error(Reason::NotRegularFile, terminal)));
  char byte = 0;
  EXPECT_LT(::read(master, &byte, 1), 0) << "the terminal was written";
  ::close(master);
}

// The null device is what a bulletin link names when an operator wants none: it is
// written as the plain open writes it, and that is no warning's matter.
TEST_F(ReplacementFileTest, NullDeviceIsWrittenInPlace) {
  std::filesystem::create_symlink("/dev/null", target());
  const Replaced replaced = replace_noting(target(), "new\r\n");
  EXPECT_TRUE(replaced.committed) << text_of(replaced.error);
  EXPECT_FALSE(replaced.in_place.has_value());
  EXPECT_EQ(std::filesystem::read_symlink(target()).string(), "/dev/null");
  EXPECT_TRUE(S_ISCHR(status_of("/dev/null").st_mode));
  EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
}

// A FIFO named Pelmos must neither hang a run nor take its bulletin, whether a reader
// waits on it or not; the run says it cannot open the bulletin.
TEST(ReplacementRunTest, FifoInPlaceOfTheBulletinStopsTheRunAtOnce) {
  for (const bool reader_waits : {false, true}) {
    SCOPED_TRACE(reader_waits ? "a reader waits" : "no reader");
    const TempDir dir;
    write_bbs(dir.path());
    ASSERT_EQ(::mkfifo(dir.file("Pelmos").c_str(), 0644), 0);
    const int reader =
        reader_waits ? ::open(dir.file("Pelmos").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result =
        run_quorlix({"KWIX.DAT", "3"}, {.working_directory = dir.path(), .time_limit_seconds = 60});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.output.ends_with(kPlainOpenFailure)) << escaped(result.output);
    if (reader >= 0) {
      char byte = 0;
      EXPECT_EQ(::read(reader, &byte, 1), 0) << "the bulletin went into the FIFO";
      ::close(reader);
    }
    EXPECT_EQ(list_directory(dir.path()),
              (std::vector<std::string>{"FILES.DAT", "KWIX.DAT", "Pelmos"}));
  }
}

// The old bulletin's permission bits and owner carry over; its set-user-ID and set-group-ID
// bits never do: a bulletin is no program.
TEST_F(ReplacementFileTest, ExistingTargetKeepsItsModeAndOwner) {
  for (const mode_t mode : {0640u, 0604u, 0755u, 06755u, 02640u, 0444u}) {  // read-only last
    SCOPED_TRACE(mode);
    write_file(target(), "old\r\n");
    ASSERT_EQ(::chmod(target().c_str(), mode), 0);
    if (running_as_root()) {
      ASSERT_EQ(::chown(target().c_str(), 1234, 4321), 0);
    }

    // A read-only bulletin stops only a user without the right to override it.
    const bool writable = running_as_root() || (mode & 0200) != 0;
    ASSERT_EQ(replace(target(), "new\r\n"), writable);
    if (!writable) continue;
    const struct stat status = status_of(target());
    EXPECT_EQ(status.st_mode & 07777, mode & 0777);
    if (running_as_root()) {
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

int refused_metadata_calls = 0;
int refuse_fchmod(int /*fd*/, mode_t /*mode*/) noexcept {
  ++refused_metadata_calls;
  errno = EPERM;
  return -1;
}
int refuse_fchown(int /*fd*/, uid_t /*owner*/, gid_t /*group*/) noexcept {
  ++refused_metadata_calls;
  errno = EPERM;
  return -1;
}

// A file system that keeps no Unix modes or owners (a FAT stick, some shares and FUSE file
// systems) refuses to carry the old bulletin's over. Every run, not only the first, still
// replaces the bulletin, and none makes it readable by more users than before: it is made
// with the old bits, the umask applying, and where its group cannot be the old one's,
// that group's bits are cut to what others had.
TEST_F(ReplacementFileTest, ModeAndOwnerThatCannotBeCarriedOverAreNeverWider) {
  struct Case {
    const char* label;
    mode_t old_mode;
    bool another_group;  // the old bulletin's group is not this user's (root makes it so)
    bool chown_refused;
    bool chmod_refused;
    mode_t new_mode;
  };
  const Case cases[] = {
      {"chmod and chown refused", 0640, false, true, true, 0640},
      {"chmod and chown refused, a set-id bulletin", 04755, false, true, true, 0755},
      {"chmod refused, the umask cutting", 0666, false, false, true, 0644},
      {"chmod and chown refused, another group's", 0640, true, true, true, 0600},
      {"chown refused, another group's", 0664, true, true, false, 0644},
      {"chown refused, another group's, others reading less", 0670, true, true, false, 0600},
  };
  const mode_t saved_mask = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.another_group && !running_as_root()) {
      std::printf("[   NOTE   ] %s: needs root, to give the old bulletin another group\n", c.label);
      continue;
    }
    platform::PosixCalls calls;
    if (c.chmod_refused) calls.fchmod = &refuse_fchmod;
    if (c.chown_refused) calls.fchown = &refuse_fchown;
    refused_metadata_calls = 0;
    for (const char* run : {"first run", "second run"}) {
      SCOPED_TRACE(run);
      write_file(target(), "old\r\n");
      ASSERT_EQ(::chmod(target().c_str(), c.old_mode), 0);
      if (c.another_group) {
        ASSERT_EQ(::chown(target().c_str(), 0, kNogroup), 0);
      }
      const std::string content = std::string(run) + "\r\n";
      {
        const ScopedPosixCalls stand_in(calls);
        ASSERT_TRUE(replace(target(), content));
      }
      EXPECT_TRUE(SameBytes(content, read_file(target())));
      EXPECT_EQ(status_of(target()).st_mode & 07777, c.new_mode);
      EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
    }
    EXPECT_GT(refused_metadata_calls, 0) << "the refusing calls were never made";
  }
  ::umask(saved_mask);
}

// Where a plain open for writing fails through a link, so does the replacement.
TEST_F(ReplacementFileTest, LinkThatCannotBeOpened) {
  struct Case {
    const char* label;
    void (*make)(const std::string& directory);
    platform::ReplacementError (*expected)(const std::string& directory);
  };
  const Case cases[] = {
      {"link to a directory",
       [](const std::string& d) {
         std::filesystem::create_directory(d + "/sub");
         std::filesystem::create_symlink("sub", d + "/Pelmos");
       },
       [](const std::string& d) { return expected_error(Reason::NotRegularFile, d + "/sub"); }},
      {"link loop",
       [](const std::string& d) { std::filesystem::create_symlink("Pelmos", d + "/Pelmos"); },
       [](const std::string& d) { return expected_error(Reason::System, d + "/Pelmos", ELOOP); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir dir;
    c.make(dir.path());
    const std::vector<std::string> before = list_directory(dir.path());
    const Replaced replaced = replace_noting(dir.file("Pelmos"), "new\r\n");
    EXPECT_FALSE(replaced.started);
    EXPECT_EQ(text_of(replaced.error), text_of(c.expected(dir.path())));
    EXPECT_EQ(list_directory(dir.path()), before);
  }
}

// Links and FIFOs named like stale temporary files are not what the sweep removes, nor
// is what a link leads to.
TEST_F(ReplacementFileTest, SweepFollowsNoLink) {
  make_directory(dir_.file("elsewhere"));
  const std::string kept = dir_.file("elsewhere/kept");
  write_file(kept, "someone's file\n");
  std::filesystem::last_write_time(
      kept, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
  const std::vector<std::string> names{".Pelmos.999999999.0.0.tmp",
                                       ".Pelmos.4963b539410a.999999999.0.0.tmp"};
  for (const std::string& name : names) {
    ASSERT_EQ(::symlink(kept.c_str(), dir_.file(name).c_str()), 0);
  }
  ASSERT_EQ(::mkfifo(dir_.file(".Pelmos.999999999.1.0.tmp").c_str(), 0644), 0);
  write_file(target(), "old\r\n");

  ASSERT_TRUE(replace(target(), "new\r\n"));
  EXPECT_TRUE(SameBytes("someone's file\n", read_file(kept)));
  std::vector<std::string> expected{names};
  expected.insert(expected.end(), {".Pelmos.999999999.1.0.tmp", "Pelmos", "elsewhere"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing(), expected);
}

// A run stopped in the middle of a bulletin leaves the old bulletin and no temporary file.
// The run stopped is a fork of this process taken in the middle of its replacement, which
// makes only system calls, the handler's among them.
TEST_F(ReplacementFileTest, TerminationRemovesTemporaryFile) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    write_file(target(), "old\r\n");
    std::optional<ReplacementFile> file = ReplacementFile::create(target());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("half"));
    ASSERT_EQ(listing().size(), 2u);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      platform::remove_temporary_files_on_termination();
      ::kill(::getpid(), signal_number);
      ::_exit(0);
    }
    ASSERT_GT(child, 0) << std::strerror(errno);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
    EXPECT_EQ(read_file(target()), "old\r\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
    file->abandon();
  }
}

#ifdef __linux__
// This test process's own mount namespace, so that what it mounts stays its own and goes
// with it; nothing when the host refuses one.
std::optional<std::string> enter_mount_namespace() {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("mount: ") + std::strerror(errno);
  }
  return std::nullopt;
}

// A tmpfs at `folder` for the life of the object.
class Tmpfs {
 public:
  Tmpfs(std::string folder, const std::string& options) : folder_(std::move(folder)) {
    make_directory(folder_);
    // Root's alone, as a folder a root run writes into must be: a tmpfs is sticky and
    // world-writable unless told.
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, (options + ",mode=0755").c_str()) == 0;
    EXPECT_TRUE(mounted_) << "mount " << folder_ << ": " << std::strerror(errno);
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool remount_read_only() {
    return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

bool set_immutable(const std::string& folder, bool immutable) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// This process acting as nobody for the life of the object.
class ActingAsNobody {
 public:
  ActingAsNobody() : acting_(::setegid(kNogroup) == 0 && ::seteuid(kNobody) == 0) {}
  ~ActingAsNobody() {
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
  }
  ActingAsNobody(const ActingAsNobody&) = delete;
  ActingAsNobody& operator=(const ActingAsNobody&) = delete;
  bool acting() const { return acting_; }

 private:
  bool acting_;
};

// No descriptor left, for the life of the object.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowest_free);
    const rlimit limit{static_cast<rlim_t>(lowest_free), saved_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  ~NoDescriptorLeft() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

 private:
  rlimit saved_{};
};

constexpr std::string_view kOldBulletin = "old bulletin, whole\r\n";

// A temporary file that cannot be made for any reason but permission (no inode left, a
// read-only file system, no descriptor left) stops the replacement with the old bulletin
// whole: writing it in place would lose it to the next fault, and let callers see it cut
// short.
TEST(ReplacementFaultTest, TemporaryThatCannotBeMadeLeavesTheOldBulletinWhole) {
  if (!running_as_root()) GTEST_SKIP() << "needs root, to mount a tmpfs of its own";
  if (const auto refused = enter_mount_namespace()) GTEST_SKIP() << *refused;
  enum class Fault { NoInodeLeft, ReadOnly, NoDescriptorLeft };
  struct Case {
    const char* label;
    Fault fault;
    int error_number;
    bool concerns_folder;  // else the bulletin itself
  };
  const Case cases[] = {
      {"no inode left", Fault::NoInodeLeft, ENOSPC, true},
      {"read-only file system", Fault::ReadOnly, EROFS, false},
      {"no descriptor left", Fault::NoDescriptorLeft, EMFILE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir dir;
    const std::string folder = dir.file("bulletins");
    // The folder's own inode and the bulletin's, and none more.
    Tmpfs tmpfs(folder, c.fault == Fault::NoInodeLeft ? "size=1m,nr_inodes=2" : "size=1m");
    const std::string pelmos = folder + "/Pelmos";
    write_file(pelmos, kOldBulletin);
    std::optional<Replaced> replaced;
    if (c.fault == Fault::ReadOnly) {
      ASSERT_TRUE(tmpfs.remount_read_only()) << std::strerror(errno);
    }
    if (c.fault == Fault::NoDescriptorLeft) {
      const NoDescriptorLeft limit;
      replaced = replace_noting(pelmos, "new\r\n");
    } else {
      replaced = replace_noting(pelmos, "new\r\n");
    }
    EXPECT_FALSE(replaced->started);
    EXPECT_FALSE(replaced->in_place.has_value());
    EXPECT_EQ(text_of(replaced->error),
              text_of(expected_error(Reason::System, c.concerns_folder ? folder : pelmos,
                                     static_cast<std::uint32_t>(c.error_number))));
    EXPECT_TRUE(SameBytes(kOldBulletin, read_file(pelmos)));
    EXPECT_EQ(list_directory(folder), std::vector<std::string>{"Pelmos"});
  }
}

// The case operators rely on: a bulletin they may write in a folder they may not (the
// plain open works there). It is written in place, and the replacement says where and
// why, since a caller can see it cut short while it is written. Without a bulletin to
// write there, nothing can be done.
TEST(ReplacementFaultTest, FolderThatRefusesANewFileForPermissionGetsTheBulletinInPlace) {
  if (!running_as_root())
    GTEST_SKIP() << "needs root, to act as nobody and to make a folder immutable";
  enum class Refusal { Immutable, AnotherUsers };
  struct Case {
    const char* label;
    Refusal refusal;
    bool bulletin_exists;
    int error_number;
  };
  const Case cases[] = {
      {"another user's folder", Refusal::AnotherUsers, true, EACCES},
      {"another user's folder, no bulletin yet", Refusal::AnotherUsers, false, EACCES},
      {"another user's folder, a bulletin of two names", Refusal::AnotherUsers, true, EACCES},
      {"immutable folder", Refusal::Immutable, true, EPERM},  // last: it may skip the rest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir.file("bulletins");
    make_directory(folder);
    const std::string pelmos = folder + "/Pelmos";
    // Written in place, the other name would change too: it is refused.
    const bool two_names = std::string_view(c.label).ends_with("two names");
    if (c.bulletin_exists) {
      write_file(pelmos, kOldBulletin);
      ASSERT_EQ(::chown(pelmos.c_str(), kNobody, kNogroup), 0);
      if (two_names) {
        ASSERT_EQ(::link(pelmos.c_str(), dir.file("other name").c_str()), 0);
      }
    }
    std::optional<Replaced> replaced;
    if (c.refusal == Refusal::Immutable) {
      if (!set_immutable(folder, true)) {
        GTEST_SKIP() << "the other cases passed; the temporary folder's file system keeps no "
                        "immutable flag: "
                     << std::strerror(errno);
      }
      replaced = replace_noting(pelmos, "new\r\n");
      ASSERT_TRUE(set_immutable(folder, false));
    } else {
      const ActingAsNobody nobody;
      ASSERT_TRUE(nobody.acting());
      replaced = replace_noting(pelmos, "new\r\n");
    }
    const auto code = static_cast<std::uint32_t>(c.error_number);
    if (two_names) {
      EXPECT_FALSE(replaced->started);
      EXPECT_EQ(text_of(replaced->error), text_of(expected_error(Reason::HardLinks, pelmos)));
      EXPECT_TRUE(SameBytes(kOldBulletin, read_file(pelmos)));
    } else if (c.bulletin_exists) {
      EXPECT_TRUE(replaced->committed) << text_of(replaced->error);
      ASSERT_TRUE(replaced->in_place.has_value());
      EXPECT_EQ(replaced->in_place->folder, folder);
      EXPECT_EQ(replaced->in_place->reason.code, code)
          << platform::describe(replaced->in_place->reason);
      EXPECT_TRUE(SameBytes("new\r\n", read_file(pelmos)));
      EXPECT_EQ(list_directory(folder), std::vector<std::string>{"Pelmos"});
    } else {
      EXPECT_FALSE(replaced->started);
      EXPECT_EQ(text_of(replaced->error), text_of(expected_error(Reason::System, folder, code)));
      EXPECT_TRUE(list_directory(folder).empty());
    }
  }
}

// The whole run, on a tmpfs with no inode left: it stops with the open message and both
// old bulletins stay byte for byte (a 5000-entry run used to cut the plain one short, or
// to write it in place where callers could see it half written).
TEST(ReplacementFaultTest, RunWithNoInodeLeftKeepsTheOldBulletins) {
  if (!running_as_root()) GTEST_SKIP() << "needs root, to mount a tmpfs of its own";
  if (const auto refused = enter_mount_namespace()) GTEST_SKIP() << *refused;
  const TempDir dir;
  const std::string folder = dir.file("bbs");
  // The folder, the configuration, the filebase and the two bulletins, and none more.
  const Tmpfs tmpfs(folder, "size=32m,nr_inodes=5");
  write_bbs(folder, 6000);
  std::string old_plain;
  for (int line = 0; old_plain.size() < 2'179'934; ++line) {
    old_plain += "old plain bulletin line " + std::to_string(line) + "\r\n";
  }
  write_file(folder + "/Pelmos", old_plain);
  write_file(folder + "/PelmosG", "old colour bulletin\r\n");

  const ProcessResult result =
      run_quorlix({"KWIX.DAT", "5000"}, {.working_directory = folder, .time_limit_seconds = 120});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(result.output.ends_with(kPlainOpenFailure)) << escaped(result.output);
  EXPECT_TRUE(SameBytes(old_plain, read_file(folder + "/Pelmos")));
  EXPECT_TRUE(SameBytes("old colour bulletin\r\n", read_file(folder + "/PelmosG")));
  EXPECT_EQ(list_directory(folder), kFolderAfterRun);
}

// The operators' case whole: the BBS folder is root's, the bulletins belong to the user
// the run is, and the run still replaces them (in place).
TEST(ReplacementFaultTest, RunInAFolderItMayNotWriteStillWritesItsBulletins) {
  if (!running_as_root()) GTEST_SKIP() << "needs root, to run the program as nobody";
  if (!program_on_path("setpriv")) GTEST_SKIP() << "setpriv is not installed";
  const TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  write_bbs(dir.path());
  for (const char* name : {"Pelmos", "PelmosG"}) {
    write_file(dir.file(name), kOldBulletin);
    ASSERT_EQ(::chown(dir.file(name).c_str(), kNobody, kNogroup), 0);
  }
  std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  for (std::string& word : built_program_command({program_for_another_user(), "KWIX.DAT", "3"})) {
    argv.push_back(std::move(word));
  }
  const ProcessResult result =
      run_program(argv, {.working_directory = dir.path(), .time_limit_seconds = 60});
  EXPECT_EQ(result.exit_status, 0) << escaped(result.output) << escaped(result.error_output);
  for (const char* name : {"Pelmos", "PelmosG"}) {
    EXPECT_NE(read_file(dir.file(name)).find("Test BBS"), std::string::npos) << name;
  }
  EXPECT_EQ(list_directory(dir.path()), kFolderAfterRun);
}

// Two containers, or a container and its host, share a folder: a run in a PID namespace
// of its own cannot see this process, whose live temporary file it must leave alone.
TEST_F(ReplacementFileTest, RunInAnotherPidNamespaceLeavesALiveTemporaryAlone) {
  if (!running_as_root()) GTEST_SKIP() << "needs root, to start a run in a PID namespace";
  if (!program_on_path("unshare")) GTEST_SKIP() << "unshare is not installed";
  const ProcessResult probe = run_command({"unshare", "--pid", "--fork", "--mount-proc", "true"});
  if (probe.exit_status != 0) GTEST_SKIP() << "no PID namespace here: " << probe.output;
  write_bbs(dir_.path());
  write_file(target(), "old\r\n");
  // What a killed run left a day ago goes, which shows the other run swept here.
  const std::string abandoned = dir_.file(".Pelmos.999999999.0.0.tmp");
  write_file(abandoned, "left behind");
  std::filesystem::last_write_time(
      abandoned, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));

  std::optional<ReplacementFile> file = ReplacementFile::create(target());
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("ours\r\n"));
  std::vector<std::string> argv{"unshare", "--pid", "--fork", "--mount-proc"};
  for (std::string& word : built_program_command({QUORLIX_BINARY, "KWIX.DAT", "3"})) {
    argv.push_back(std::move(word));
  }
  const ProcessResult other =
      run_program(argv, {.working_directory = dir_.path(), .time_limit_seconds = 60});
  EXPECT_EQ(other.exit_status, 0) << escaped(other.output);
  EXPECT_FALSE(file_exists(abandoned));
  ASSERT_TRUE(file->commit()) << text_of(file->error());
  EXPECT_TRUE(SameBytes("ours\r\n", read_file(target())));
  EXPECT_EQ(listing(), kFolderAfterRun);
}
#endif

}  // namespace
}  // namespace quorlix::test
