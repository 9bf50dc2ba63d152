// The nightly run under systemd, as `cmake --install` installs it: both units pass
// systemd-analyze and the service's sandbox leaves little exposed; the wrapper the
// service runs maps an instance's settings onto quorlix's command line and gives the
// journal the lines a terminal would show; the generator makes the bulletin folder, and
// only it, writable.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace quorlix::test {
namespace {

// One installation into a temporary prefix for all the tests here.
class InstalledTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = std::make_unique<TempDir>();
    const ProcessResult install = run_command(
        {QUORLIX_CMAKE_COMMAND, "--install", QUORLIX_BUILD_DIR, "--prefix", prefix_->path()});
    ASSERT_EQ(install.exit_status, 0) << install.output;
    // In a cross build the installed quorlix is for another machine: the wrapper's
    // quorlix becomes a script that starts it through the emulator.
    const std::vector<std::string> emulated = built_program_command({installed("bin/quorlix")});
    if (emulated.size() > 1) {
      const std::string target = installed("bin/quorlix.target");
      ASSERT_EQ(std::rename(installed("bin/quorlix").c_str(), target.c_str()), 0);
      std::string shim = "#!/bin/sh\nexec";
      for (std::size_t i = 0; i + 1 < emulated.size(); ++i) shim += " '" + emulated[i] + "'";
      shim += " '" + target + "' \"$@\"\n";
      write_file(installed("bin/quorlix"), shim);
      ASSERT_EQ(::chmod(installed("bin/quorlix").c_str(), 0755), 0);
    }
  }
  static void TearDownTestSuite() { prefix_.reset(); }

  static std::string installed(std::string_view path) { return prefix_->file(path); }

  inline static std::unique_ptr<TempDir> prefix_;
};

class SystemdUnitTest : public InstalledTest {
 protected:
  void SetUp() override {
    if (!program_on_path("systemd-analyze")) {
      GTEST_SKIP() << "systemd-analyze is not installed (Debian: apt-get install systemd)";
    }
  }

  static std::string service() { return installed("lib/systemd/system/quorlix@.service"); }
  static std::string timer() { return installed("lib/systemd/system/quorlix@.timer"); }

  // systemd-analyze verify on `units`, printing nothing when they are sound. It also
  // checks that the program each service runs exists, and where man is installed that
  // the Documentation= page is the installed manual page.
  static ProcessResult verify(const std::vector<std::string>& units) {
    std::vector<std::string> argv = {"systemd-analyze", "verify"};
    ProcessOptions options{.merge_standard_error = true};
    if (program_on_path("man")) {
      options.environment["MANPATH"] = installed("share/man");
    } else {
      argv.emplace_back("--man=no");
    }
    argv.insert(argv.end(), units.begin(), units.end());
    return run_program(argv, options);
  }
};

TEST_F(SystemdUnitTest, ServiceAndTimerVerify) {
  const ProcessResult result = verify({service(), timer()});
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(result.output, "");
}

TEST_F(SystemdUnitTest, ServiceExposureIsAtMostTwo) {
  // The threshold is in tenths: the run fails above an exposure of 2.0.
  const ProcessResult result =
      run_command({"systemd-analyze", "security", "--offline=true", "--threshold=20", service()});
  EXPECT_EQ(result.exit_status, 0) << result.output;
  const std::string label = "Overall exposure level for quorlix@i.service: ";
  const std::size_t at = result.output.find(label);
  ASSERT_NE(at, std::string::npos) << result.output;
  EXPECT_LE(std::strtod(result.output.c_str() + at + label.size(), nullptr), 2.0)
      << result.output.substr(at);
}

// The wrapper run as the service runs it, with the instance's settings in the
// environment, started from another folder than the bulletin folder. The BBS runs in an
// emulator whose C: drive is a host folder, with a filebase of four files in four areas,
// and yesterday's bulletins in the bulletin folder.
class RunInstanceTest : public InstalledTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(bbs_.file("c").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(bbs_.file("c/BBS").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(bbs_.file("bulletins").c_str(), 0755), 0);
    write_file(bbs_.file("KWIX.DAT"), make_config("C:\\BBS\\FILES", "Test BBS", "0"));
    const struct {
      const char* name;
      std::uint16_t count;
      const char* id;
    } files[] = {{"ADULT.ZIP", 50, "ADLT"},
                 {"GAME.ZIP", 40, "GAME"},
                 {"EDITOR.ZIP", 30, ""},
                 {"STAR.ZIP", 20, "*"}};
    std::string filebase;
    for (const auto& file : files) {
      filebase += make_record({.file_name = file.name,
                               .download_count = file.count,
                               .last_download_time = 800000000,
                               .id_code = file.id,
                               .description = {"A file"}});
    }
    write_file(bbs_.file("c/BBS/FILES.DAT"), filebase);
    for (const char* bulletin : {"Pelmos", "PelmosG"}) {
      write_file(bbs_.file("bulletins/") + bulletin, "yesterday");
    }
    settings_ = {
        {"QUORLIX_CONFIG", bbs_.file("KWIX.DAT")}, {"QUORLIX_FILES", "20"},
        {"QUORLIX_EXCLUDE", "ADLT  GAME *"},       {"QUORLIX_BULLETINS", bbs_.file("bulletins")},
        {"QUORLIX_DRIVE_C", bbs_.file("c")},       {"TZ", std::nullopt},
    };
  }

  ProcessResult run() const {
    return run_program(
        {installed("libexec/quorlix/run-instance"), "mybbs"},
        {.working_directory = bbs_.path(), .environment = settings_, .merge_standard_error = true});
  }

  TempDir bbs_;
  std::map<std::string, std::optional<std::string>> settings_;
};

TEST_F(RunInstanceTest, WritesTheBulletinsAndGivesTheJournalWhatATerminalShows) {
  const ProcessResult result = run();
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_TRUE(
      SameBytes("Quorlix - Top Downloaded bulletin generator\n"
                "Filebase scanning completed\n"
                "Writing output files... OK!\n",
                result.output));
  // Every ID is passed on its own, "*" as itself, not as the names in the folder.
  const std::string plain = read_file(bbs_.file("bulletins/Pelmos"));
  EXPECT_NE(plain.find("EDITOR.ZIP"), std::string::npos) << plain;
  for (const char* excluded : {"ADULT.ZIP", "GAME.ZIP", "STAR.ZIP"}) {
    EXPECT_EQ(plain.find(excluded), std::string::npos) << excluded;
  }
  EXPECT_NE(read_file(bbs_.file("bulletins/PelmosG")).find("EDITOR.ZIP"), std::string::npos);
}

TEST_F(RunInstanceTest, FailedRunEndsWithTheMessageThatSaysWhy) {
  const std::string banner = "Quorlix - Top Downloaded bulletin generator\n";
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> changes;
    std::string output;  // exactly, or when `shell_message` what it must hold
    bool shell_message = false;
  } const cases[] = {
      {"configuration missing",
       {{"QUORLIX_CONFIG", bbs_.file("NOWHERE.DAT")}},
       banner + "Unable to open " + bbs_.file("NOWHERE.DAT") + "\n"},
      // The one message that ends in CR LF.
      {"filebase missing",
       {{"QUORLIX_DRIVE_C", bbs_.file("bulletins")}},
       banner + "Error opening filebase C:\\BBS\\FILES.DAT\n"},
      {"no number of files",
       {{"QUORLIX_FILES", std::nullopt}},
       banner + "Incorrect entries value (has to be between 1 and 5000)\n"},
      {"IDs too long",
       {{"QUORLIX_EXCLUDE", "ADULT"}},
       banner + "Incorrect exclusion IDs (at most 20 IDs of at most 4 characters)\n"},
      {"no configuration file set",
       {{"QUORLIX_CONFIG", ""}},
       "QUORLIX_CONFIG: is not set in /etc/quorlix/mybbs.conf",
       true},
      {"no bulletin folder set",
       {{"QUORLIX_BULLETINS", std::nullopt}},
       "QUORLIX_BULLETINS: is not set in /etc/quorlix/mybbs.conf",
       true},
      {"bulletin folder missing",
       {{"QUORLIX_BULLETINS", bbs_.file("gone")}},
       bbs_.file("gone"),
       true},
  };
  const auto all_settings = settings_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_ = all_settings;
    for (const auto& [name, value] : c.changes) settings_[name] = value;
    const ProcessResult result = run();
    EXPECT_NE(result.exit_status, 0) << result.output;
    if (c.shell_message) {
      EXPECT_NE(result.output.find(c.output), std::string::npos) << result.output;
    } else {
      // The reason quorlix gives on standard error comes through as it is, beside the
      // console's messages.
      std::string messages;
      for (std::size_t at = 0; at < result.output.size();) {
        const std::size_t end = std::min(result.output.find('\n', at), result.output.size());
        const std::string_view line = std::string_view(result.output).substr(at, end - at + 1);
        if (!line.starts_with("quorlix: ")) messages += line;
        at = end + 1;
      }
      EXPECT_TRUE(SameBytes(c.output, messages));
    }
    EXPECT_EQ(read_file(bbs_.file("bulletins/Pelmos")), "yesterday");
  }
}

// The generator run as systemd runs it, on a settings folder of its own.
class GeneratorTest : public InstalledTest {
 protected:
  // The drop-ins the generator writes for `files` (name and content), each as its path
  // under the output folder and its content.
  std::map<std::string, std::string> generate(const std::map<std::string, std::string>& files) {
    const TempDir settings;
    for (const auto& [name, content] : files) write_file(settings.file(name), content);
    const ProcessResult result =
        run_command({installed("lib/systemd/system-generators/quorlix-generator"), output_.path(),
                     output_.file("early"), output_.file("late"), settings.path()});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    std::map<std::string, std::string> drop_ins;
    for (const std::string& folder : list_directory(output_.path())) {
      for (const std::string& name : list_directory(output_.file(folder))) {
        drop_ins[folder + "/" + name] = read_file(output_.file(folder + "/" + name));
      }
    }
    return drop_ins;
  }

  TempDir output_;
};

TEST_F(GeneratorTest, MakesTheBulletinFolderOfEachInstanceWritable) {
  const std::string drop_in = "quorlix@mybbs.service.d/bulletin-folder.conf";
  struct Case {
    const char* name;
    std::string settings;
    std::string read_write_paths;  // empty: no drop-in
  } const cases[] = {
      {"plain", "QUORLIX_BULLETINS=/srv/bbs/bulletins\n", "\"-/srv/bbs/bulletins\""},
      {"among the others, with spaces",
       "# Settings\nQUORLIX_CONFIG=/srv/bbs/KWIX.DAT\n  QUORLIX_BULLETINS=/srv/my bbs/b  \n"
       "QUORLIX_FILES=20\n",
       "\"-/srv/my bbs/b\""},
      {"quoted", "QUORLIX_BULLETINS=\"/srv/bbs\"\n", "\"-/srv/bbs\""},
      {"set twice", "QUORLIX_BULLETINS=/old\nQUORLIX_BULLETINS=/new\n", "\"-/new\""},
      {"commented out", "#QUORLIX_BULLETINS=/srv/bbs\n", ""},
      {"relative", "QUORLIX_BULLETINS=bulletins\n", ""},
      {"holding a specifier", "QUORLIX_BULLETINS=/srv/100%\n", ""},
      {"missing", "QUORLIX_CONFIG=/srv/bbs/KWIX.DAT\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, std::string> drop_ins = generate({{"mybbs.conf", c.settings}});
    if (c.read_write_paths.empty()) {
      EXPECT_TRUE(drop_ins.empty());
    } else {
      ASSERT_EQ(drop_ins.size(), 1u);
      EXPECT_EQ(drop_ins.begin()->first, drop_in);
      EXPECT_EQ(drop_ins.begin()->second, "[Service]\nReadWritePaths=" + c.read_write_paths + "\n");
    }
    std::filesystem::remove_all(output_.file("quorlix@mybbs.service.d"));
  }
}

TEST_F(GeneratorTest, TakesOnlyFilesNamedForAnInstance) {
  const std::string folder = "QUORLIX_BULLETINS=/srv/bbs\n";
  const std::map<std::string, std::string> drop_ins = generate({{"one.conf", folder},
                                                                {"two-2_b.conf", folder},
                                                                {"my bbs.conf", folder},
                                                                {"mybbs.conf.example", folder},
                                                                {"notes.txt", folder}});
  std::vector<std::string> paths;
  for (const auto& [path, content] : drop_ins) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"quorlix@one.service.d/bulletin-folder.conf",
                                             "quorlix@two-2_b.service.d/bulletin-folder.conf"}));
}

TEST_F(GeneratorTest, SystemdTakesTheDropIn) {
  if (!program_on_path("systemd-analyze")) {
    GTEST_SKIP() << "systemd-analyze is not installed (Debian: apt-get install systemd)";
  }
  generate({{"mybbs.conf", "QUORLIX_BULLETINS=/srv/my bbs/bulletins\n"}});
  for (const char* unit : {"quorlix@.service", "quorlix@.timer"}) {
    write_file(output_.file(unit), read_file(installed("lib/systemd/system/") + unit));
  }
  const ProcessResult result =
      run_command({"systemd-analyze", "verify", "--man=no", output_.file("quorlix@mybbs.service")});
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(result.output, "");
}

}  // namespace
}  // namespace quorlix::test
