// What callers of a BBS in DOSBox see: DOSBox itself, headless, reads the bulletins
// through its DOS as the BBS would, while Quorlix replaces them on the host as the
// nightly job does. The folders are laid out as the DOS emulator page shows them: the BBS
// on drive C:, its filebase named by a DOS path, the bulletins in C:\BBS\BULLETIN, the
// host's names in lower case.
//
// DOSBox reads a mounted folder's listing once and keeps it, so a file the host creates
// later is not there for DOS until RESCAN; a file replaced under a name it knows is read
// anew at once. Both show here, since the page tells operators so.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "example_bbs.h"
#include "test_support_posix.h"

namespace quorlix::test {
namespace {

// How long DOSBox may take to reach the point where it holds, and then to finish once let
// go: a few seconds at most where it works, well inside the test's own time limit.
constexpr unsigned kStartLimitMs = 30'000;
constexpr unsigned kFinishLimitMs = 30'000;
constexpr unsigned kPollMs = 20;

// The DOS names of the bulletins, as the BBS names them.
constexpr std::string_view kDosPlain = "C:\\BBS\\BULLETIN\\PELMOS";
constexpr std::string_view kDosColour = "C:\\BBS\\BULLETIN\\PELMOSG";

// The example configuration with its filebase given as a DOS path on drive C:.
std::string config_on_drive_c() {
  const std::string config = example::make_example_config(example::kExampleBbsSeed);
  std::string patched;
  std::size_t line_start = 0;
  for (int line = 1; line_start < config.size(); ++line) {
    const std::size_t found = config.find("\r\n", line_start);
    const std::size_t line_end = found == std::string::npos ? config.size() : found + 2;
    patched += line == 41 ? std::string("C:\\BBS\\FILES\r\n")
                          : config.substr(line_start, line_end - line_start);
    line_start = line_end;
  }
  return patched;
}

class DosboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!program_on_path("dosbox")) {
      GTEST_SKIP() << "DOSBox is not installed (Debian: apt-get install dosbox): what "
                      "callers in DOSBox see of the bulletins is not tried";
    }
    for (const std::string& folder : {drive_c_, drive_c_ + "/bbs", bulletins_, drive_d_, home_}) {
      make_directory(folder);
    }
    write_file(drive_c_ + "/bbs/kwix.dat", config_on_drive_c());
    write_file(
        drive_c_ + "/bbs/files.dat",
        example::make_example_filebase(example::kExampleBbsSeed, example::kExampleBbsRecordCount));
  }

  // The nightly job: Quorlix run in the bulletin folder, drive C: given by its variable.
  void run_nightly(const std::string& entry_count) {
    const ProcessResult run =
        run_quorlix({drive_c_ + "/bbs/kwix.dat", entry_count, std::string(example::kAdultIdCode)},
                    {.working_directory = bulletins_,
                     .environment = {{"QUORLIX_DRIVE_C", drive_c_}, {"TZ", std::nullopt}}});
    ASSERT_EQ(run.exit_status, 0) << escaped(run.output) << run.error_output;
  }

  // Runs DOSBox with C: and D: mounted. DOS runs `before` (lines of batch commands), then
  // holds while D:\HOLD.TXT exists, then runs `after` and ends. The host runs `while_held`
  // once DOS holds, then lets it go by removing the file: a file that goes away is seen
  // through DOSBox's cached listing, one that comes is not. Results go to D:.
  void run_dosbox(std::string_view before, std::string_view after,
                  const std::function<void()>& while_held) {
    // No sound device and no MIDI port: a build machine may have neither.
    std::string config =
        "[mixer]\r\nnosound=true\r\n"
        "[midi]\r\nmpu401=none\r\nmididevice=none\r\n"
        "[autoexec]\r\n";
    config += "MOUNT C \"" + drive_c_ + "\"\r\n";
    config += "MOUNT D \"" + drive_d_ + "\"\r\n";
    config += "D:\r\n";
    config += before;
    config += "ECHO ready>D:\\READY.TXT\r\n:HOLD\r\nIF EXIST D:\\HOLD.TXT GOTO HOLD\r\n";
    config += after;
    config += "EXIT\r\n";
    write_file(folder_.file("dosbox.conf"), config);
    write_file(drive_d_ + "/HOLD.TXT", "");

    // A home of its own, so that no DOSBox settings of the user's take part.
    const std::string log = folder_.file("dosbox.log");
    std::optional<StartedProcessGroup> dosbox =
        StartedProcessGroup::start({"dosbox", "-conf", folder_.file("dosbox.conf")},
                                   {.working_directory = folder_.path(),
                                    .environment = {{"SDL_VIDEODRIVER", "dummy"},
                                                    {"SDL_AUDIODRIVER", "dummy"},
                                                    {"HOME", home_}}},
                                   log);
    ASSERT_TRUE(dosbox.has_value()) << "cannot start dosbox";
    for (unsigned waited_ms = 0; !file_exists(drive_d_ + "/READY.TXT"); waited_ms += kPollMs) {
      ASSERT_FALSE(dosbox->wait_for(kPollMs).has_value())
          << "DOSBox ended before DOS held; its output:\n"
          << read_file(log);
      ASSERT_LT(waited_ms, kStartLimitMs) << "DOS did not hold; DOSBox's output:\n"
                                          << read_file(log);
    }
    while_held();
    if (HasFatalFailure()) return;
    std::error_code error;
    ASSERT_TRUE(std::filesystem::remove(drive_d_ + "/HOLD.TXT", error)) << error.message();
    const std::optional<int> status = dosbox->wait_for(kFinishLimitMs);
    ASSERT_TRUE(status.has_value()) << "DOSBox did not finish; its output:\n" << read_file(log);
    EXPECT_EQ(*status, 0) << read_file(log);
  }

  // What DOS wrote to `name` on D:.
  std::string dos_output(std::string_view name) const {
    return read_file(drive_d_ + "/" + std::string(name));
  }
  std::string bulletin(std::string_view name) const {
    return read_file(bulletins_ + "/" + std::string(name));
  }

  TempDir folder_;
  const std::string drive_c_ = folder_.file("c");
  const std::string bulletins_ = drive_c_ + "/bbs/bulletin";
  const std::string drive_d_ = folder_.file("d");
  const std::string home_ = folder_.file("home");
};

// DOS TYPE to a file gives the bytes a caller's terminal gets: yesterday's bulletins
// while Quorlix has not run, tonight's as soon as it has, whole.
TEST_F(DosboxTest, CallersSeeTonightsBulletinsAsSoonAsQuorlixReplacesThem) {
  ASSERT_NO_FATAL_FAILURE(run_nightly("5"));
  const std::string yesterday_plain = bulletin("Pelmos");
  const std::string yesterday_colour = bulletin("PelmosG");
  const std::string type = "TYPE " + std::string(kDosPlain) + ">D:\\PLAIN";
  const std::string type_colour = "TYPE " + std::string(kDosColour) + ">D:\\COLOUR";
  ASSERT_NO_FATAL_FAILURE(run_dosbox(type + "1.TXT\r\n" + type_colour + "1.TXT\r\n",
                                     type + "2.TXT\r\n" + type_colour + "2.TXT\r\n",
                                     [&] { run_nightly("20"); }));

  EXPECT_TRUE(SameBytes(yesterday_plain, dos_output("PLAIN1.TXT")));
  EXPECT_TRUE(SameBytes(yesterday_colour, dos_output("COLOUR1.TXT")));
  const std::string tonight_plain = bulletin("Pelmos");
  const std::string tonight_colour = bulletin("PelmosG");
  ASSERT_NE(tonight_plain, yesterday_plain);
  ASSERT_NE(tonight_colour, yesterday_colour);
  EXPECT_TRUE(SameBytes(tonight_plain, dos_output("PLAIN2.TXT")));
  EXPECT_TRUE(SameBytes(tonight_colour, dos_output("COLOUR2.TXT")));
}

// The first night: DOSBox started before there was any bulletin. DOS finds none until
// RESCAN on the drive, and then reads both whole.
TEST_F(DosboxTest, FirstNightsBulletinsShowOnlyAfterRescan) {
  const auto seen = [](std::string_view file) {
    return "IF EXIST " + std::string(kDosPlain) + " ECHO PELMOS>>" + std::string(file) +
           "\r\nIF EXIST " + std::string(kDosColour) + " ECHO PELMOSG>>" + std::string(file) +
           "\r\n";
  };
  ASSERT_NO_FATAL_FAILURE(run_dosbox(seen("D:\\START.TXT"),
                                     seen("D:\\CACHED.TXT") + "C:\r\nRESCAN\r\nD:\r\n" +
                                         seen("D:\\RESCAN.TXT") + "TYPE " + std::string(kDosPlain) +
                                         ">D:\\PLAIN.TXT\r\nTYPE " + std::string(kDosColour) +
                                         ">D:\\COLOUR.TXT\r\n",
                                     [&] { run_nightly("20"); }));

  EXPECT_EQ(dos_output("START.TXT"), "");
  EXPECT_EQ(dos_output("CACHED.TXT"), "")
      << "DOSBox saw bulletins made after it started without RESCAN, which the DOS "
         "emulator page says it does not";
  EXPECT_EQ(dos_output("RESCAN.TXT"), "PELMOS\r\nPELMOSG\r\n");
  EXPECT_TRUE(SameBytes(bulletin("Pelmos"), dos_output("PLAIN.TXT")));
  EXPECT_TRUE(SameBytes(bulletin("PelmosG"), dos_output("COLOUR.TXT")));
}

}  // namespace
}  // namespace quorlix::test
