// The nightly run under systemd, as `cmake --install` installs it: both units pass
// systemd-analyze and the service's sandbox leaves little exposed; the wrapper the
// service runs maps an instance's settings onto quorlix's command line and gives the
// journal the lines a terminal would show; the generator makes the bulletin folder, and
// only it, writable.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
                               .last_download_time = kMay1995,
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

  // Standard output and standard error apart: under systemd both go to the journal, but
  // only standard output is made into what a terminal shows.
  ProcessResult run(const std::string& wrapper = installed("libexec/quorlix/run-instance")) const {
    return run_program({wrapper, "mybbs"},
                       {.working_directory = bbs_.path(), .environment = settings_});
  }

  TempDir bbs_;
  std::map<std::string, std::optional<std::string>> settings_;
};

TEST_F(RunInstanceTest, WritesTheBulletinsAndGivesTheJournalWhatATerminalShows) {
  const ProcessResult result = run();
  EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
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

// A failure of quorlix ends its console messages with the one that says why, and the run
// with quorlix's exit status 1; settings that the wrapper cannot use stop it before
// quorlix starts, with exit status 2 and one line on standard error that names the
// setting. Nothing is written either way.
TEST_F(RunInstanceTest, FailedRunSaysWhy) {
  const std::string banner = "Quorlix - Top Downloaded bulletin generator\n";
  const std::string refused = "run-instance: /etc/quorlix/mybbs.conf: ";
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> changes;
    int exit_status;
    std::string output;
    // The wrapper's own line, exactly; what quorlix writes there is its own.
    std::string error_output{};
  } const cases[] = {
      {"configuration missing",
       {{"QUORLIX_CONFIG", bbs_.file("NOWHERE.DAT")}},
       1,
       banner + "Unable to open " + bbs_.file("NOWHERE.DAT") + "\n"},
      // The one message that ends in CR LF.
      {"filebase missing",
       {{"QUORLIX_DRIVE_C", bbs_.file("bulletins")}},
       1,
       banner + "Error opening filebase C:\\BBS\\FILES.DAT\n"},
      {"no number of files",
       {{"QUORLIX_FILES", std::nullopt}},
       1,
       banner + "Incorrect entries value (has to be between 1 and 5000)\n"},
      {"IDs too long",
       {{"QUORLIX_EXCLUDE", "ADULT"}},
       1,
       banner + "Incorrect exclusion IDs (at most 20 IDs of at most 4 characters)\n"},
      {"no configuration file set",
       {{"QUORLIX_CONFIG", ""}},
       2,
       "",
       refused + "QUORLIX_CONFIG is not set\n"},
      {"no bulletin folder set",
       {{"QUORLIX_BULLETINS", std::nullopt}},
       2,
       "",
       refused + "QUORLIX_BULLETINS is not set\n"},
      // There is a folder of that name where the test starts the wrapper; systemd starts
      // it in /.
      {"bulletin folder relative",
       {{"QUORLIX_BULLETINS", "bulletins"}},
       2,
       "",
       refused + "QUORLIX_BULLETINS is not an absolute path: bulletins\n"},
      {"bulletin folder missing",
       {{"QUORLIX_BULLETINS", bbs_.file("gone")}},
       2,
       "",
       refused + "QUORLIX_BULLETINS is not a folder this user may enter: " + bbs_.file("gone") +
           "\n"},
      {"bulletin folder a file",
       {{"QUORLIX_BULLETINS", bbs_.file("KWIX.DAT")}},
       2,
       "",
       refused + "QUORLIX_BULLETINS is not a folder this user may enter: " + bbs_.file("KWIX.DAT") +
           "\n"},
  };
  const auto all_settings = settings_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_ = all_settings;
    for (const auto& [name, value] : c.changes) settings_[name] = value;
    const ProcessResult result = run();
    EXPECT_EQ(result.exit_status, c.exit_status) << result.output << result.error_output;
    EXPECT_TRUE(SameBytes(c.output, result.output));
    if (c.exit_status == 2) {
      EXPECT_TRUE(SameBytes(c.error_output, result.error_output));
    }
    EXPECT_EQ(read_file(bbs_.file("bulletins/Pelmos")), "yesterday");
  }
}

// quorlix's standard error reaches the journal as quorlix wrote it, CR and spaces
// included, beside the standard output that the wrapper cleans; the run's exit status is
// quorlix's. A stand-in for quorlix writes both, as the wrapper names it.
TEST_F(RunInstanceTest, PassesStandardErrorThroughAsItIs) {
  const std::string installed_wrapper = read_file(installed("libexec/quorlix/run-instance"));
  const std::string program = "\"" + installed("bin/quorlix") + "\"";
  const std::size_t at = installed_wrapper.find(program);
  ASSERT_NE(at, std::string::npos) << installed_wrapper;
  const std::string stand_in = bbs_.file("stand-in");
  write_file(stand_in,
             "#!/bin/sh\n"
             "printf 'Started\\n\\r\\rFilebase scan progress: 50%%   \\n\\r'\n"
             "printf 'quorlix: %s: Input/output error\\r  \\n' \"$1\" >&2\n"
             "exit 1\n");
  std::string wrapper_text = installed_wrapper;
  wrapper_text.replace(at, program.size(), "\"" + stand_in + "\"");
  const std::string wrapper = bbs_.file("run-instance");
  write_file(wrapper, wrapper_text);
  for (const std::string& script : {stand_in, wrapper}) {
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  }
  const ProcessResult result = run(wrapper);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(SameBytes("Started\nFilebase scan progress: 50%\n", result.output));
  EXPECT_TRUE(SameBytes("quorlix: " + bbs_.file("KWIX.DAT") + ": Input/output error\r  \n",
                        result.error_output));
}

// The generator run as systemd runs it, on a settings folder of its own, or as an
// operator runs it by hand (without SYSTEMD_SCOPE), when its notes go to standard error.
class GeneratorTest : public InstalledTest {
 protected:
  struct Generated {
    // Each drop-in's path under the output folder, and its content.
    std::map<std::string, std::string> drop_ins;
    // Standard error, with the settings folder's path written "SETTINGS".
    std::string notes;
  };

  Generated generate(const std::map<std::string, std::string>& files,
                     const std::optional<std::string>& scope = std::nullopt) {
    const TempDir settings;
    for (const auto& [name, content] : files) write_file(settings.file(name), content);
    const ProcessResult result =
        run_program({installed("lib/systemd/system-generators/quorlix-generator"), output_.path(),
                     output_.file("early"), output_.file("late"), settings.path()},
                    {.environment = {{"SYSTEMD_SCOPE", scope}}});
    EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
    EXPECT_EQ(result.output, "");
    Generated generated;
    for (const std::string& folder : list_directory(output_.path())) {
      for (const std::string& name : list_directory(output_.file(folder))) {
        generated.drop_ins[folder + "/" + name] = read_file(output_.file(folder + "/" + name));
      }
    }
    generated.notes = result.error_output;
    for (std::size_t at; (at = generated.notes.find(settings.path())) != std::string::npos;) {
      generated.notes.replace(at, settings.path().size(), "SETTINGS");
    }
    return generated;
  }

  TempDir output_;
};

TEST_F(GeneratorTest, MakesTheBulletinFolderOfEachInstanceWritable) {
  const std::string drop_in = "quorlix@mybbs.service.d/bulletin-folder.conf";
  const std::string note = "quorlix-generator: SETTINGS/mybbs.conf: QUORLIX_BULLETINS ";
  struct Case {
    const char* name;
    std::string settings;
    std::string read_write_paths;  // empty: no drop-in, but `note`
    std::string note{};
  } const cases[] = {
      {"plain", "QUORLIX_BULLETINS=/srv/bbs/bulletins\n", "\"-/srv/bbs/bulletins\""},
      {"among the others, with spaces",
       "# Settings\nQUORLIX_CONFIG=/srv/bbs/KWIX.DAT\n  QUORLIX_BULLETINS=/srv/my bbs/b  \n"
       "QUORLIX_FILES=20\n",
       "\"-/srv/my bbs/b\""},
      {"quoted", "QUORLIX_BULLETINS=\"/srv/bbs\"\n", "\"-/srv/bbs\""},
      {"set twice", "QUORLIX_BULLETINS=/old\nQUORLIX_BULLETINS=/new\n", "\"-/new\""},
      {"commented out", "#QUORLIX_BULLETINS=/srv/bbs\n", "", note + "is not set\n"},
      {"relative", "QUORLIX_BULLETINS=bulletins\n", "",
       note + "is not an absolute path: bulletins\n"},
      {"holding a specifier", "QUORLIX_BULLETINS=/srv/100%\n", "",
       note + "holds a quote, backslash or %\n"},
      {"missing", "QUORLIX_CONFIG=/srv/bbs/KWIX.DAT\n", "", note + "is not set\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Generated generated = generate({{"mybbs.conf", c.settings}});
    if (c.read_write_paths.empty()) {
      EXPECT_TRUE(generated.drop_ins.empty());
    } else {
      ASSERT_EQ(generated.drop_ins.size(), 1u);
      EXPECT_EQ(generated.drop_ins.begin()->first, drop_in);
      EXPECT_EQ(generated.drop_ins.begin()->second,
                "[Service]\nReadWritePaths=" + c.read_write_paths + "\n");
    }
    EXPECT_TRUE(SameBytes(c.note, generated.notes));
    std::filesystem::remove_all(output_.file("quorlix@mybbs.service.d"));
  }
}

TEST_F(GeneratorTest, TakesOnlyFilesNamedForAnInstance) {
  const std::string folder = "QUORLIX_BULLETINS=/srv/bbs\n";
  const Generated generated = generate({{"one.conf", folder},
                                        {"two-2_b.conf", folder},
                                        {"my bbs.conf", folder},
                                        {"mybbs.conf.example", folder},
                                        {"notes.txt", folder}});
  std::vector<std::string> paths;
  for (const auto& [path, content] : generated.drop_ins) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"quorlix@one.service.d/bulletin-folder.conf",
                                             "quorlix@two-2_b.service.d/bulletin-folder.conf"}));
  EXPECT_TRUE(SameBytes(
      "quorlix-generator: SETTINGS/my bbs.conf: not a name systemd takes as an instance\n",
      generated.notes));
}

// Under systemd a generator's standard error goes nowhere: there the notes go to the
// kernel's log, which the journal reads, as daemon.warning and named for the generator.
TEST_F(GeneratorTest, UnderSystemdNotesGoToTheKernelLog) {
  // Read from its end, so that only records made from now on are seen.
  const int kernel_log = ::open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (kernel_log < 0 || ::access("/dev/kmsg", W_OK) != 0) {
    if (kernel_log >= 0) ::close(kernel_log);
    GTEST_SKIP() << "the kernel's log (/dev/kmsg) cannot be read and written here: that needs "
                    "root, outside a container";
  }
  ASSERT_GE(::lseek(kernel_log, 0, SEEK_END), 0);
  const Generated generated = generate({{"mybbs.conf", "QUORLIX_BULLETINS=bulletins\n"}}, "system");
  EXPECT_TRUE(generated.drop_ins.empty());
  EXPECT_EQ(generated.notes, "");
  // Each read gives one record: "PRIORITY,SEQUENCE,TIME,FLAGS;MESSAGE\n". The settings
  // folder's name is this test's own.
  std::vector<std::string> records;
  char record[8192];
  for (;;) {
    const ssize_t got = ::read(kernel_log, record, sizeof record);
    if (got < 0 && errno == EPIPE) continue;  // overwritten while this read
    if (got <= 0) break;
    const std::string text(record, static_cast<std::size_t>(got));
    if (text.find("quorlix-generator[") != std::string::npos &&
        text.find("/mybbs.conf: ") != std::string::npos) {
      records.push_back(text);
    }
  }
  ::close(kernel_log);
  ASSERT_EQ(records.size(), 1u);
  const std::string& found = records.front();
  EXPECT_TRUE(found.starts_with("28,")) << found;
  const std::size_t message = found.find(';');
  ASSERT_NE(message, std::string::npos) << found;
  EXPECT_TRUE(found.substr(message + 1).starts_with("quorlix-generator[")) << found;
  EXPECT_TRUE(
      found.ends_with("/mybbs.conf: QUORLIX_BULLETINS is not an absolute path: bulletins\n"))
      << found;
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
