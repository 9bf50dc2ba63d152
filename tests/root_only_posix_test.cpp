// A run as root uses only files and folders that only root can change: the configuration,
// the filebase (and a DOS drive's folder that leads to it), the folder the bulletins go
// into and the history's folder, and every folder above each. Whatever another user could
// change stops the run before anything past it is read or written, with the open message
// of what could not be used and, on standard error, which path, whose it is and what to do.
// A link that user planted to a root-only file leaves that file as it was.
//
// Made as the host makes them, as root (which CI runs the suite as): files, folders and
// links given to nobody, folders others may write. Any other run follows links as an open
// does, under the kernel's rules for shared folders.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "history/local_day.h"
#include "platform/local_time.h"
#include "test_support.h"
#include "test_support_posix.h"

namespace quorlix::test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

const std::string kWhatToDo =
    ": a run as root uses only what only root can change; run quorlix as the BBS's user, as "
    "the systemd unit does\n";
const std::string kOwnedByNobody = "owned by nobody (uid 65534)";

// A board in a folder of its own, all of it root's: bbs/ with the configuration, the
// filebase and yesterday's bulletins, history/ with yesterday's run, and private/secret,
// a file only root may read, for links to point at.
class Board {
 public:
  Board() {
    EXPECT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    for (const char* folder : {"bbs", "private", "history"}) make_directory(dir_.file(folder));
    write_test_bbs(bbs(), make_filebase({5, 3, 9}));
    write_file(secret(), "root's own\n");
    EXPECT_EQ(::chmod(secret().c_str(), 0600), 0);
    EXPECT_EQ(run({"KWIX.DAT", "5"}, bbs()).exit_status, 0);  // yesterday's run
    write_old_bulletins(bbs());
  }

  std::string file(std::string_view name) const { return dir_.file(name); }
  std::string bbs() const { return dir_.file("bbs"); }
  std::string history() const { return dir_.file("history"); }
  std::string secret() const { return dir_.file("private/secret"); }

  ProcessResult run(const std::vector<std::string>& arguments, const std::string& folder,
                    std::map<std::string, std::optional<std::string>> environment = {}) {
    environment.emplace("QUORLIX_HISTORY", history());
    return run_quorlix(arguments, {.working_directory = folder,
                                   .environment = std::move(environment),
                                   .time_limit_seconds = 60});
  }

  static void give_to_nobody(const std::string& path) {
    EXPECT_EQ(::lchown(path.c_str(), kNobody, kNogroup), 0) << path;
  }

 private:
  TempDir dir_;
};

class RootOnlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a run as root, and files of another user's, take root";
  }
};

TEST_F(RootOnlyTest, WhatAnotherUserCouldChangeStopsTheRunBeforeItIsUsed) {
  struct Case {
    const char* name;
    // Makes the fault; returns the path the reason names.
    std::function<std::string(Board&)> make;
    std::vector<std::string> arguments;
    std::string folder;  // of the run, under the test's own
    std::map<std::string, std::optional<std::string>> environment;
    std::string whose;
    std::string message;  // after the banner, or after the scan and the writing's start
    bool scanned;
  };
  const std::string scanned_then =
      "\rFilebase scan progress: 00%\rFilebase scan progress: 33%\rFilebase scan progress: 67%" +
      std::string(kCompletionLine) + std::string(kWriting);
  const Case cases[] = {
      {"configuration of another user's",
       [](Board& t) {
         Board::give_to_nobody(t.bbs() + "/KWIX.DAT");
         return t.bbs() + "/KWIX.DAT";
       },
       {"KWIX.DAT", "5"},
       "bbs",
       {},
       kOwnedByNobody,
       "Unable to open KWIX.DAT\n\r",
       false},
      {"configuration below a folder of another user's",
       [](Board& t) {
         make_directory(t.bbs() + "/etc");
         write_file(t.bbs() + "/etc/KWIX.DAT", make_config("../FILES", "Test BBS", "0"));
         Board::give_to_nobody(t.bbs() + "/etc");
         return t.bbs() + "/etc";
       },
       {"etc/KWIX.DAT", "5"},
       "bbs",
       {},
       kOwnedByNobody,
       "Unable to open etc/KWIX.DAT\n\r",
       false},
      {"configuration every user may write",
       [](Board& t) {
         EXPECT_EQ(::chmod((t.bbs() + "/KWIX.DAT").c_str(), 0666), 0);
         return t.bbs() + "/KWIX.DAT";
       },
       {"KWIX.DAT", "5"},
       "bbs",
       {},
       "writable by every user",
       "Unable to open KWIX.DAT\n\r",
       false},
      {"filebase of another user's",
       [](Board& t) {
         Board::give_to_nobody(t.bbs() + "/FILES.DAT");
         return t.bbs() + "/FILES.DAT";
       },
       {"KWIX.DAT", "5"},
       "bbs",
       {},
       kOwnedByNobody,
       "Error opening filebase FILES.DAT\r\n",
       false},
      {"filebase below a folder its group may write",
       [](Board& t) {
         make_directory(t.bbs() + "/data");
         std::filesystem::rename(t.bbs() + "/FILES.DAT", t.bbs() + "/data/FILES.DAT");
         write_file(t.bbs() + "/KWIX.DAT", make_config("data/FILES", "Test BBS", "0"));
         EXPECT_EQ(::chmod((t.bbs() + "/data").c_str(), 0775), 0);
         return t.bbs() + "/data";
       },
       {"KWIX.DAT", "5"},
       "bbs",
       {},
       "writable by the group root (gid 0)",
       "Error opening filebase data/FILES.DAT\r\n",
       false},
      {"filebase on a DOS drive whose folder is another user's",
       [](Board& t) {
         make_directory(t.file("drive c"));
         std::filesystem::rename(t.bbs() + "/FILES.DAT", t.file("drive c/FILES.DAT"));
         write_file(t.bbs() + "/KWIX.DAT", make_config("C:\\FILES", "Test BBS", "0"));
         Board::give_to_nobody(t.file("drive c"));
         return t.file("drive c");
       },
       {"KWIX.DAT", "5"},
       "bbs",
       {{"QUORLIX_DRIVE_C", std::nullopt}},
       kOwnedByNobody,
       "Error opening filebase C:\\FILES.DAT\r\n",
       false},
      {"bulletin folder of another user's",
       [](Board& t) {
         write_file(t.bbs() + "/KWIX.DAT", make_config(t.bbs() + "/FILES", "Test BBS", "0"));
         make_directory(t.file("out"));
         Board::give_to_nobody(t.file("out"));
         return t.file("out");
       },
       {"", "5"},
       "out",
       {},
       kOwnedByNobody,
       "Unable to open output file pelmos\n\r",
       true},
      {"bulletin folder below a folder every user may write",
       [](Board& t) {
         write_file(t.bbs() + "/KWIX.DAT", make_config(t.bbs() + "/FILES", "Test BBS", "0"));
         make_directory(t.file("shared"));
         make_directory(t.file("shared/out"));
         EXPECT_EQ(::chmod(t.file("shared").c_str(), 0777), 0);
         return t.file("shared");
       },
       {"", "5"},
       "shared/out",
       {},
       "writable by every user",
       "Unable to open output file pelmos\n\r",
       true},
      {"bulletin that is another user's link to a root-only file",
       [](Board& t) {
         std::filesystem::remove(t.bbs() + "/Pelmos");
         std::filesystem::create_symlink(t.secret(), t.bbs() + "/Pelmos");
         Board::give_to_nobody(t.bbs() + "/Pelmos");
         return t.bbs() + "/Pelmos";
       },
       {"KWIX.DAT", "5"},
       "bbs",
       {},
       "a link owned by nobody (uid 65534)",
       "Unable to open output file pelmos\n\r",
       true},
      {"history folder of another user's",
       [](Board& t) {
         Board::give_to_nobody(t.history());
         return t.history();
       },
       {"KWIX.DAT", "5"},
       "bbs",
       {},
       kOwnedByNobody,
       "",
       false},
      {"history folder below a folder of another user's",
       [](Board& t) {
         make_directory(t.file("var"));
         std::filesystem::rename(t.history(), t.file("var/history"));
         Board::give_to_nobody(t.file("var"));
         return t.file("var");
       },
       {"KWIX.DAT", "5"},
       "bbs",
       {{"QUORLIX_HISTORY", std::nullopt}},
       kOwnedByNobody,
       "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    std::map<std::string, std::optional<std::string>> environment = c.environment;
    if (environment.count("QUORLIX_DRIVE_C") > 0) {
      environment["QUORLIX_DRIVE_C"] = board.file("drive c");
    }
    std::string history_folder = board.history();
    if (environment.count("QUORLIX_HISTORY") > 0) {
      history_folder = board.file("var/history");
      environment["QUORLIX_HISTORY"] = history_folder;
    }
    const std::string refused = c.make(board);
    std::vector<std::string> arguments = c.arguments;
    if (arguments[0].empty()) arguments[0] = board.bbs() + "/KWIX.DAT";
    const std::vector<std::string> history_before = list_directory(history_folder);
    const std::vector<std::string> bbs_before = list_directory(board.bbs());

    const ProcessResult result = board.run(arguments, board.file(c.folder), environment);
    EXPECT_EQ(result.exit_status, 1);
    const std::string message =
        c.message.empty() ? "Unable to open history folder " + history_folder + "\n\r" : c.message;
    EXPECT_TRUE(
        SameBytes(std::string(kBanner) + (c.scanned ? scanned_then : "") + message, result.output));
    EXPECT_TRUE(SameBytes("quorlix: " + refused + ": " + c.whose + kWhatToDo, result.error_output));
    EXPECT_TRUE(SameBytes("root's own\n", read_file(board.secret())));
    if (!std::filesystem::is_symlink(board.bbs() + "/Pelmos")) {
      EXPECT_TRUE(OldBulletinsKept(board.bbs()));
    }
    EXPECT_EQ(read_file(board.bbs() + "/PelmosG"), kOldColour);
    EXPECT_EQ(list_directory(board.bbs()), bbs_before);
    EXPECT_EQ(list_directory(history_folder), history_before);
  }
}

// All of it root's, the system's sticky temporary folder above it too: the run is as ever.
TEST_F(RootOnlyTest, AllOfItRootsRunsAsEver) {
  Board board;
  const ProcessResult result = board.run({"KWIX.DAT", "5"}, board.bbs());
  EXPECT_TRUE(RanWhole(result)) << escaped(result.output) << result.error_output;
  EXPECT_EQ(result.error_output, "");
  EXPECT_NE(read_file(board.bbs() + "/Pelmos").find("Top Downloaded"), std::string::npos);
  const std::vector<std::string> history = list_directory(board.history());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(history.front().ends_with(".snapshot")) << history.front();
}

// A run as another user follows that user's own link, in a sticky folder every user may
// write as anywhere: the kernel's rule for such folders lets a user follow their own. A
// link of someone else's there is the kernel's to refuse, where it guards links.
TEST_F(RootOnlyTest, RunAsAnotherUserFollowsItsOwnLink) {
  if (!program_on_path("setpriv")) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  Board board;
  const std::string shared = board.file("shared");
  make_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string own = board.file("own");
  make_directory(own);
  Board::give_to_nobody(own);
  for (const char* name : {"KWIX.DAT", "FILES.DAT"}) {
    std::filesystem::copy_file(board.bbs() + "/" + name, shared + "/" + name);
  }
  write_file(own + "/top.txt", "nobody's old bulletin\r\n");
  Board::give_to_nobody(own + "/top.txt");
  std::filesystem::create_symlink(own + "/top.txt", shared + "/Pelmos");
  Board::give_to_nobody(shared + "/Pelmos");
  std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  for (const std::string& word :
       built_program_command({program_for_another_user(), "KWIX.DAT", "5"})) {
    argv.push_back(word);
  }
  const ProcessResult result =
      run_program(argv, {.working_directory = shared,
                         .environment = {{"QUORLIX_HISTORY", std::nullopt}},
                         .time_limit_seconds = 60});
  EXPECT_TRUE(RanWhole(result)) << escaped(result.output) << result.error_output;
  EXPECT_TRUE(std::filesystem::is_symlink(shared + "/Pelmos"));
  EXPECT_NE(read_file(own + "/top.txt").find("Top Downloaded bulletin"), std::string::npos);

  // Root's link there, to root's file: nobody may not follow it where the kernel guards.
  if (read_file("/proc/sys/fs/protected_symlinks") != "1\n") {
    std::printf("[   NOTE   ] fs.protected_symlinks is off: the kernel follows any link here\n");
    return;
  }
  ASSERT_EQ(::lchown((shared + "/Pelmos").c_str(), 0, 0), 0);
  std::filesystem::remove(shared + "/Pelmos");
  std::filesystem::create_symlink(board.secret(), shared + "/Pelmos");
  const ProcessResult refused =
      run_program(argv, {.working_directory = shared,
                         .environment = {{"QUORLIX_HISTORY", std::nullopt}},
                         .time_limit_seconds = 60});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_TRUE(
      refused.output.ends_with(std::string(kWriting) + "Unable to open output file pelmos\n\r"))
      << escaped(refused.output);
  EXPECT_TRUE(SameBytes(reason_line(shared, "Pelmos", "Permission denied"), refused.error_output));
  EXPECT_TRUE(SameBytes("root's own\n", read_file(board.secret())));
}

}  // namespace
}  // namespace quorlix::test
