// The reason lines of the failures that POSIX hosts make on demand: a link another user
// made, met by a run as root, a file-size limit, the warning of a bulletin written in place
// in a folder the run's user may not write, and a history folder named through a link.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "test_support_posix.h"

namespace quorlix::test {
namespace {

constexpr unsigned kNobody = 65534;

class BulletinReasonTest : public ::testing::Test {
 protected:
  void SetUp() override { write_test_bbs(dir_.path(), make_filebase({5, 3})); }

  TempDir dir_;
};

TEST_F(BulletinReasonTest, LinkOfAnotherUserAndAFullFileSayWhy) {
  write_file(dir_.file("elsewhere"), "not a bulletin");
  struct Case {
    const char* name;
    bool link_of_nobody;
    std::optional<std::uint64_t> file_size_limit;
    std::string console_end;
    std::string error;
  };
  const Case cases[] = {
      {"a link another user made", true, std::nullopt,
       std::string(kWriting) + "Unable to open output file pelmos\n\r",
       "quorlix: " + dir_.file("Pelmos") +
           ": a link owned by nobody (uid 65534): a run as root uses only what only root can "
           "change; run quorlix as the BBS's user, as the systemd unit does\n"},
      {"a file-size limit", false, 200,
       std::string(kWriting) + "Unable to write output file pelmos\n\r",
       "quorlix: Pelmos (in " + dir_.path() + "): File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.file("Pelmos"));
    if (c.link_of_nobody) {
      if (::geteuid() != 0) GTEST_SKIP() << "a link of another user's takes root to make";
      std::filesystem::create_symlink(dir_.file("elsewhere"), dir_.file("Pelmos"));
      ASSERT_EQ(::lchown(dir_.file("Pelmos").c_str(), kNobody, kNobody), 0);
    }
    const ProcessResult result =
        run_quorlix({"KWIX.DAT", "5"},
                    {.working_directory = dir_.path(), .file_size_limit = c.file_size_limit});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.output.ends_with(c.console_end)) << escaped(result.output);
    EXPECT_TRUE(SameBytes(c.error, result.error_output));
    EXPECT_EQ(read_file(dir_.file("elsewhere")), "not a bulletin");
  }
}

// A folder the run's user may not write, bulletins it may: written in place, as a plain
// open writes them, and said.
TEST_F(BulletinReasonTest, BulletinsWrittenInPlaceAreWarnedOf) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user takes root";
  if (!program_on_path("setpriv")) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  for (const char* name : {"Pelmos", "PelmosG"}) {
    write_file(dir_.file(name), "old\r\n");
    ASSERT_EQ(::chmod(dir_.file(name).c_str(), 0666), 0);
  }
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  for (const std::string& word :
       built_program_command({program_for_another_user(), "KWIX.DAT", "5"})) {
    argv.push_back(word);
  }
  const ProcessResult result = run_program(argv, {.working_directory = dir_.path()});
  EXPECT_EQ(result.exit_status, 0) << escaped(result.output) << result.error_output;
  std::string expected;
  for (const char* name : {"Pelmos", "PelmosG"}) {
    expected += "quorlix: warning: " + std::string(name) +
                " written in place, since no new file can be made in " + dir_.path() +
                " (Permission denied): a caller reading it meanwhile could see it cut short\n";
  }
  EXPECT_TRUE(SameBytes(expected, result.error_output));
  EXPECT_NE(read_file(dir_.file("Pelmos")).find("Top Downloaded bulletin"), std::string::npos);
}

// A history folder named through a link is the folder the link leads to; a link that
// leads nowhere or to a file says so, not that something else holds the name.
TEST(HistoryReasonTest, HistoryFolderNamedThroughALink) {
  struct Case {
    const char* name;
    bool target_is_folder;
    bool target_is_file;
    std::string reason;  // empty: the run succeeds
  };
  const Case cases[] = {
      {"a link to a folder", true, false, ""},
      {"a link to nothing", false, false, "No such file or directory"},
      {"a link to a file", false, true, "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_test_bbs(dir.path(), make_filebase({5, 3}));
    const std::string target = dir.file("kept");
    if (c.target_is_folder) make_directory(target);
    if (c.target_is_file) write_file(target, "not a folder");
    std::filesystem::create_symlink(target, dir.file("history"));
    const ScopedEnvironment environment({{"QUORLIX_HISTORY", dir.file("history")}});
    const RunOutput output = run_in_process(dir.path(), {"KWIX.DAT", "5"});
    if (c.reason.empty()) {
      EXPECT_EQ(output.status, 0) << output.errors;
      EXPECT_EQ(output.errors, "");
      EXPECT_EQ(list_directory(target).size(), 1U) << "today's snapshot, in the link's folder";
    } else {
      EXPECT_EQ(output.status, 1);
      EXPECT_TRUE(
          SameBytes("quorlix: " + dir.file("history") + ": " + c.reason + "\n", output.errors));
    }
  }
}

}  // namespace
}  // namespace quorlix::test
