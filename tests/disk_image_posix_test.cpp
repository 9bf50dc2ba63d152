// quorlix-image, the route for a BBS whose drive is a FAT volume in a disk image, run on
// real images made with mkfs.fat (a bare volume, and a partition of a disk made with
// sfdisk) and read back with mtools: it writes what a run on the same files in a host
// folder writes; it refuses an image that a process holds open or locks; a failed run
// leaves the image byte for byte as it was; a run killed between its steps leaves each
// bulletin old or new, and the next run cleans up.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_support.h"
#include "test_support_posix.h"

extern char** environ;

namespace quorlix::test {
namespace {

const std::string kExample = source_folder() + "/examples/bbs/";
constexpr std::string_view kBbsName = "Disk Image BBS";
constexpr std::string_view kOldBulletin = "yesterday's bulletin\r\n";
const std::string kTemporary = ".$$$";

enum class Layout {
  Volume,       // the whole image is one FAT16 volume
  Partitioned,  // an MBR disk whose first partition, 1 MiB in, is the FAT16 volume
};

void write_script(const std::string& path, const std::string& text) {
  write_file(path, text);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The disk image of a BBS whose C: drive holds the configuration and the filebase in
// C:\BBS and yesterday's bulletins in C:\BBS\BULLETIN, with the wrapper set up to run
// the built quorlix. Paths hold spaces, the private folders' parent among them.
class DiskImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"mcopy", "mkfs.fat", "sfdisk"}) {
      if (!program_on_path(tool)) {
        GTEST_SKIP() << tool
                     << " is not installed (Debian: apt-get install mtools dosfstools fdisk; "
                        "mkfs.fat and sfdisk are in /usr/sbin)";
      }
    }
    // In a cross build quorlix runs through the emulator, started by a script. Some cases
    // run the wrapper as nobody, who must reach the program wherever the build lies.
    std::string program = program_for_another_user();
    const std::vector<std::string> command = built_program_command({program});
    if (command.size() > 1) {
      program = dir_.file("quorlix");
      std::string launcher = "#!/bin/sh\nexec";
      for (const std::string& word : command) launcher += " '" + word + "'";
      write_script(program, launcher + " \"$@\"\n");
    }
    write_script(wrapper_, replaced(read_file(source_folder() + "/disk-image/quorlix-image"),
                                    "@QUORLIX_PROGRAM@", program));
    make_directory(dir_.file("private folders"));
  }

  // Makes the image, with line 41 of its configuration `line_41`; the volume as mtools
  // names it, with the partition's offset where it has one.
  std::string make_image(Layout layout, std::string_view line_41) {
    std::filesystem::remove(image_);
    // Clusters of 2 KiB, whatever mkfs.fat would choose.
    std::vector<std::string> format = {"mkfs.fat", "-F", "16", "-s", "4", "-n", "BBS"};
    if (layout == Layout::Volume) {
      format.insert(format.end(), {"-C", image_, "16384"});
      volume_ = image_;
    } else {
      write_file(image_, "");
      EXPECT_TRUE(resize_file(image_, 32 << 20));
      expect_success({"sh", "-c", "echo 'start=2048, type=6' | sfdisk -q \"$1\"", "sh", image_});
      format.insert(format.end(), {"-h", "2048", "--offset", "2048", image_, "31744"});
      volume_ = image_ + "@@1048576";
    }
    expect_success(format);
    expect_success({"mmd", "-i", volume_, "::/BBS", "::/BBS/BULLETIN"});
    put("::/BBS/KWIX.DAT", make_config(line_41, kBbsName, "0"));
    put("::/BBS/FILES.DAT", read_file(kExample + "FILES.DAT"));
    put("::/BBS/BULLETIN/PELMOS", kOldBulletin);
    put("::/BBS/BULLETIN/PELMOSG", kOldBulletin);
    return volume_;
  }

  void expect_success(const std::vector<std::string>& argv) {
    const ProcessResult result = run_command(argv);
    EXPECT_EQ(result.exit_status, 0) << argv.front() << ": " << result.output;
  }

  void put(const std::string& path, std::string_view bytes) {
    const std::string staged = dir_.file("staged");
    write_file(staged, bytes);
    expect_success({"mcopy", "-i", volume_, "-D", "o", staged, path});
  }

  std::string read_back(const std::string& path) const {
    const ProcessResult result = run_program({"mtype", "-i", volume_, path}, {});
    EXPECT_EQ(result.exit_status, 0) << path << ": " << result.error_output;
    return result.output;
  }

  // The names in the image's bulletin folder.
  std::set<std::string> bulletin_folder() const {
    const ProcessResult result = run_program({"mdir", "-i", volume_, "-b", "::/BBS/BULLETIN/"}, {});
    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    std::set<std::string> names;
    for (std::size_t start = 0; start < result.output.size();) {
      const std::size_t end = result.output.find('\n', start);
      const std::string line = result.output.substr(start, end - start);
      names.insert(line.substr(line.rfind('/') + 1));
      start = end == std::string::npos ? end : end + 1;
    }
    return names;
  }

  ProcessResult run_wrapper(const std::vector<std::string>& arguments,
                            const std::string& path_prefix = "") const {
    std::vector<std::string> argv = {wrapper_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options{.environment = {{"TMPDIR", dir_.file("private folders")}}};
    if (!path_prefix.empty()) {
      const char* path = std::getenv("PATH");
      options.environment["PATH"] = path_prefix + ":" + (path ? path : "");
    }
    return run_program(argv, options);
  }

  // The run of the nightly routine: the 20 most downloaded files but the adult area's.
  ProcessResult run_wrapper_on(const std::string& volume) const {
    return run_wrapper({volume, "C:\\BBS\\KWIX.DAT", "C:\\BBS\\BULLETIN", "20", "ADLT"});
  }

  TempDir dir_;
  const std::string wrapper_ = dir_.file("quorlix image");
  const std::string image_ = dir_.file("bbs disk.img");
  std::string volume_;
};

// What quorlix writes for the example's filebase in a host folder, line 41 "FILES".
struct HostRun {
  ProcessResult console;
  std::string plain;
  std::string colour;
};

HostRun run_in_host_folder() {
  const TempDir host;
  write_file(host.file("KWIX.DAT"), make_config("FILES", kBbsName, "0"));
  write_file(host.file("FILES.DAT"), read_file(kExample + "FILES.DAT"));
  HostRun run{
      run_quorlix({"KWIX.DAT", "20", "ADLT"}, {.working_directory = host.path(),
                                               .environment = {{"QUORLIX_DRIVE_C", std::nullopt}}}),
      read_file(host.file("Pelmos")), read_file(host.file("PelmosG"))};
  EXPECT_EQ(run.console.exit_status, 0) << escaped(run.console.output);
  return run;
}

TEST_F(DiskImageTest, WritesWhatAHostFolderRunWrites) {
  const HostRun host = run_in_host_folder();
  struct Case {
    const char* name;
    Layout layout;
    std::string_view line_41;
    const char* config;
    const char* bulletins;
  } const cases[] = {
      {"bare volume", Layout::Volume, "C:\\BBS\\FILES", "C:\\BBS\\KWIX.DAT", "C:\\BBS\\BULLETIN"},
      // DOS names in other cases, leading spaces, a dot or two and a trailing separator.
      {"partition of a disk, paths written otherwise", Layout::Partitioned, "  c:\\bbs\\.\\files",
       "c:/Bbs/kwix.dat", "C:\\..\\BBS\\BULLETIN\\"},
      // Taken from the bulletin folder, as quorlix takes it from its current folder.
      {"relative filebase path", Layout::Volume, "../FILES", "C:\\BBS\\KWIX.DAT",
       "C:\\BBS\\BULLETIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string volume = make_image(c.layout, c.line_41);
    const ProcessResult result = run_wrapper({volume, c.config, c.bulletins, "20", "ADLT"});
    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    EXPECT_TRUE(SameBytes(host.console.output, result.output));
    EXPECT_EQ(result.error_output, "");
    EXPECT_TRUE(SameBytes(without_time_stamp(host.plain),
                          without_time_stamp(read_back("::/BBS/BULLETIN/PELMOS"))));
    EXPECT_TRUE(SameBytes(without_time_stamp(host.colour),
                          without_time_stamp(read_back("::/BBS/BULLETIN/PELMOSG"))));
    EXPECT_EQ(bulletin_folder(), (std::set<std::string>{"PELMOS", "PELMOSG"}));
    EXPECT_EQ(list_directory(dir_.file("private folders")), std::vector<std::string>{});
  }
}

TEST_F(DiskImageTest, FailedRunLeavesTheImageAsItWas) {
  const std::string banner(kBanner);
  struct Case {
    const char* name;
    Layout layout;
    std::string line_41;
    std::vector<std::string> arguments;  // {image} stands for the volume
    std::string output;                  // quorlix's console output
    std::string error;                   // the last line on standard error; {file} for the image
  } const cases[] = {
      {"entries value rejected",
       Layout::Volume,
       "C:\\BBS\\FILES",
       {"{image}", "C:\\BBS\\KWIX.DAT", "C:\\BBS\\BULLETIN", "0"},
       banner + std::string(kBadEntries),
       ""},
      {"filebase missing from the image",
       Layout::Volume,
       "C:\\BBS\\GONE",
       {"{image}", "C:\\BBS\\KWIX.DAT", "C:\\BBS\\BULLETIN", "20"},
       "",
       "quorlix-image: C:\\BBS\\GONE.DAT: cannot be copied out of {file}"},
      {"filebase on another drive",
       Layout::Volume,
       "D:\\BBS\\FILES",
       {"{image}", "C:\\BBS\\KWIX.DAT", "C:\\BBS\\BULLETIN", "20"},
       "",
       "quorlix-image: D:\\BBS\\FILES.DAT: the filebase is not on drive C:, the image's"},
      {"filebase a host path",
       Layout::Volume,
       dir_.file("FILES"),
       {"{image}", "C:\\BBS\\KWIX.DAT", "C:\\BBS\\BULLETIN", "20"},
       "",
       "quorlix-image: C:\\BBS\\KWIX.DAT: line 41 names a filebase outside the image"},
      {"filebase without a drive letter",
       Layout::Volume,
       "\\BBS\\FILES",
       {"{image}", "C:\\BBS\\KWIX.DAT", "C:\\BBS\\BULLETIN", "20"},
       "",
       "quorlix-image: \\BBS\\FILES.DAT: line 41 of C:\\BBS\\KWIX.DAT names the filebase "
       "without a drive letter: give it one, such as C:\\BBS\\FILES"},
      {"bulletin folder missing",
       Layout::Volume,
       "C:\\BBS\\FILES",
       {"{image}", "C:\\BBS\\KWIX.DAT", "C:\\BBS\\NOWHERE", "20"},
       "",
       "quorlix-image: C:\\BBS\\NOWHERE: no such folder in {file}"},
      {"bulletin folder on another drive",
       Layout::Volume,
       "C:\\BBS\\FILES",
       {"{image}", "C:\\BBS\\KWIX.DAT", "D:\\BULLETIN", "20"},
       "",
       "quorlix-image: D:\\BULLETIN: not a DOS path on drive C:, the image's (that of "
       "C:\\BBS\\KWIX.DAT)"},
      {"configuration without a drive letter",
       Layout::Volume,
       "C:\\BBS\\FILES",
       {"{image}", "\\BBS\\KWIX.DAT", "C:\\BBS\\BULLETIN", "20"},
       "",
       "quorlix-image: \\BBS\\KWIX.DAT: not a DOS path with a drive letter, such as "
       "C:\\BBS\\KWIX.DAT"},
      {"partitioned disk without its offset",
       Layout::Partitioned,
       "C:\\BBS\\FILES",
       {"{file}", "C:\\BBS\\KWIX.DAT", "C:\\BBS\\BULLETIN", "20"},
       "",
       "quorlix-image: {file}: no FAT volume there (a partitioned disk needs IMAGE@@OFFSET, "
       "the partition's byte offset)"},
      {"too few arguments",
       Layout::Volume,
       "C:\\BBS\\FILES",
       {"{image}", "C:\\BBS\\KWIX.DAT", "C:\\BBS\\BULLETIN"},
       "",
       "usage: quorlix-image IMAGE[@@OFFSET] CONFIG BULLETINS number-of-files "
       "[IDs-to-exclude..]"},
  };
  write_file(dir_.file("FILES.DAT"), read_file(kExample + "FILES.DAT"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string volume = make_image(c.layout, c.line_41);
    const std::string before = read_file(image_);
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
      arguments.push_back(replaced(replaced(argument, "{image}", volume), "{file}", image_));
    }
    const ProcessResult result = run_wrapper(arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(SameBytes(c.output, result.output));
    if (c.error.empty()) {
      // quorlix said why: the wrapper adds nothing of its own.
      EXPECT_EQ(result.error_output.find("quorlix-image"), std::string::npos)
          << result.error_output;
    } else {
      EXPECT_TRUE(result.error_output.ends_with(replaced(c.error, "{file}", image_) + "\n"))
          << result.error_output;
    }
    EXPECT_TRUE(read_file(image_) == before) << "the image changed";
    EXPECT_EQ(list_directory(dir_.file("private folders")), std::vector<std::string>{});
  }
}

// A child that holds a file open as an emulator holds its disk image: `sleep` with the
// file as its standard input, ended when the object goes.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    char* const argv[] = {sleep_name_.data(), seconds_.data(), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fd, STDIN_FILENO);  // dup2 clears close-on-exec on the copy
      ::execve("/bin/sleep", argv, environ);
      ::_exit(127);
    }
    ::close(fd);
  }
  ~HeldOpen() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  pid_t pid() const { return pid_; }
  // True once the child runs sleep, which then holds the file.
  bool wait_until_sleeping() const {
    for (int tries = 0; tries < 1000; ++tries) {
      if (read_file("/proc/" + std::to_string(pid_) + "/comm") == "sleep\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::string sleep_name_ = "sleep";
  std::string seconds_ = "120";
  pid_t pid_ = -1;
};

TEST_F(DiskImageTest, RefusesAnImageThatAProcessHoldsOpen) {
  const std::string volume = make_image(Layout::Volume, "C:\\BBS\\FILES");
  const std::string before = read_file(image_);
  const HeldOpen emulator(image_);
  ASSERT_GT(emulator.pid(), 0);
  ASSERT_TRUE(emulator.wait_until_sleeping());

  const ProcessResult result = run_wrapper_on(volume);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(SameBytes("quorlix-image: " + image_ + ": in use by process " +
                            std::to_string(emulator.pid()) + " (sleep): stop the machine first\n",
                        result.error_output));
  EXPECT_TRUE(read_file(image_) == before) << "the image changed";
}

// QEMU takes OFD read locks on single bytes of the images it runs, 100 and on. Run by
// another user, it is seen only through them: here the test holds the locks, and the
// wrapper runs as nobody, who may not look at the test's open files.
TEST_F(DiskImageTest, RefusesAnImageLockedAsQemuLocksIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs the wrapper as another user, which needs root";
  if (!program_on_path("setpriv")) GTEST_SKIP() << "setpriv is not installed (util-linux)";
  const std::string volume = make_image(Layout::Volume, "C:\\BBS\\FILES");
  const std::string before = read_file(image_);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(image_.c_str(), 0666), 0);
  const int fd = ::open(image_.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const off_t byte : {100, 101, 103, 201, 203}) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0) << byte;
  }

  const ProcessResult result =
      run_program({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", wrapper_,
                   volume, "C:\\BBS\\KWIX.DAT", "C:\\BBS\\BULLETIN", "20"},
                  {});
  ::close(fd);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(SameBytes("quorlix-image: " + image_ +
                            ": locked by another program, as QEMU locks the image it runs: stop "
                            "the machine first\n",
                        result.error_output));
  EXPECT_TRUE(read_file(image_) == before) << "the image changed";
}

// The wrapper killed between two of its steps, as a watchdog would kill it: a stand-in
// for one mtools command kills it at that command's given call, before doing anything.
// The calls come in the wrapper's order: mcopy copies the configuration and the
// filebase out, then each bulletin in; mren renames PELMOS, then PELMOSG.
TEST_F(DiskImageTest, KilledRunLeavesEachBulletinOldOrNewAndTheNextRunCleansUp) {
  const HostRun host = run_in_host_folder();
  struct Case {
    const char* name;
    const char* tool;
    int call;
    bool plain_new;
    bool colour_new;
  } const cases[] = {
      {"before the bulletins are copied in", "mcopy", 3, false, false},
      {"between the two copies", "mcopy", 4, false, false},
      {"before the renames", "mren", 1, false, false},
      {"between the renames", "mren", 2, true, false},
  };
  const std::set<std::string> bulletins = {"PELMOS", "PELMOSG"};
  const std::set<std::string> with_temporaries = {"PELMOS", "PELMOSG", "PELMOS" + kTemporary,
                                                  "PELMOSG" + kTemporary};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string volume = make_image(Layout::Volume, "C:\\BBS\\FILES");
    const TempDir stand_ins;
    write_script(stand_ins.file(c.tool),
                 "#!/bin/sh\n"
                 "calls=$(($(cat \"$0.calls\" 2>/dev/null || echo 0) + 1))\n"
                 "echo \"$calls\" >\"$0.calls\"\n"
                 "if [ \"$calls\" -eq " +
                     std::to_string(c.call) +
                     " ]; then kill -KILL \"$PPID\"; exit 1; fi\n"
                     "PATH=${PATH#*:}\n"
                     "exec " +
                     c.tool + " \"$@\"\n");
    const ProcessResult killed = run_wrapper(
        {volume, "C:\\BBS\\KWIX.DAT", "C:\\BBS\\BULLETIN", "20", "ADLT"}, stand_ins.path());
    EXPECT_EQ(killed.exit_status, -1) << killed.error_output;
    const auto expect_bulletin = [&](const char* name, bool is_new, const std::string& fresh) {
      SCOPED_TRACE(name);
      const std::string bulletin = read_back(std::string("::/BBS/BULLETIN/") + name);
      if (is_new) {
        EXPECT_TRUE(SameBytes(without_time_stamp(fresh), without_time_stamp(bulletin)));
      } else {
        EXPECT_TRUE(SameBytes(kOldBulletin, bulletin));
      }
    };
    expect_bulletin("PELMOS", c.plain_new, host.plain);
    expect_bulletin("PELMOSG", c.colour_new, host.colour);
    const std::set<std::string> left = bulletin_folder();
    EXPECT_TRUE(
        std::includes(with_temporaries.begin(), with_temporaries.end(), left.begin(), left.end()));
    EXPECT_TRUE(std::includes(left.begin(), left.end(), bulletins.begin(), bulletins.end()));

    const ProcessResult next = run_wrapper_on(volume);
    EXPECT_EQ(next.exit_status, 0) << next.error_output;
    expect_bulletin("PELMOS", true, host.plain);
    expect_bulletin("PELMOSG", true, host.colour);
    EXPECT_EQ(bulletin_folder(), bulletins);
  }
}

// The bytes free on the image's volume, from mdir's last line ("16 617 472 bytes free").
std::uint64_t bytes_free(const std::string& volume) {
  const ProcessResult listing = run_program({"mdir", "-i", volume, "::/"}, {});
  std::uint64_t free = 0;
  const std::size_t end = listing.output.rfind("bytes free");
  for (std::size_t at = listing.output.rfind('\n', end) + 1; at < end; ++at) {
    const char c = listing.output[at];
    if (c >= '0' && c <= '9') free = free * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return free;
}

// A volume with room for the new plain bulletin but not for the colour one beside it:
// the run fails after quorlix succeeded, and takes its temporary out again.
TEST_F(DiskImageTest, BulletinsThatDoNotFitKeepTheOldOnes) {
  const HostRun host = run_in_host_folder();
  const std::string volume = make_image(Layout::Volume, "C:\\BBS\\FILES");
  constexpr std::uint64_t kCluster = 2048;
  const std::uint64_t plain_clusters = (host.plain.size() + kCluster - 1) / kCluster;
  ASSERT_GT(host.colour.size(), (plain_clusters + 1) * kCluster - host.plain.size());
  const std::uint64_t free = bytes_free(volume);
  ASSERT_GT(free, (plain_clusters + 1) * kCluster);
  put("::/FILLER", std::string(free - (plain_clusters + 1) * kCluster, 'F'));
  ASSERT_EQ(bytes_free(volume), (plain_clusters + 1) * kCluster);

  const ProcessResult result = run_wrapper_on(volume);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(SameBytes(host.console.output, result.output));
  EXPECT_TRUE(result.error_output.ends_with("quorlix-image: C:\\BBS\\BULLETIN\\PELMOSG" +
                                            kTemporary + ": cannot be written into " + image_ +
                                            "; the old bulletins are kept\n"))
      << result.error_output;
  EXPECT_EQ(bulletin_folder(), (std::set<std::string>{"PELMOS", "PELMOSG"}));
  EXPECT_TRUE(SameBytes(kOldBulletin, read_back("::/BBS/BULLETIN/PELMOS")));
  EXPECT_TRUE(SameBytes(kOldBulletin, read_back("::/BBS/BULLETIN/PELMOSG")));
}

}  // namespace
}  // namespace quorlix::test
