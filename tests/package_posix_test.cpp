// Installing and packaging, as the README tells an operator to do it: `cmake --install`
// into a prefix, and `cpack -G DEB` whose package holds a program that runs the example
// BBS.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace quorlix::test {
namespace {

const std::string kBuildDir = QUORLIX_BUILD_DIR;

bool is_executable_file(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         (status.st_mode & S_IXUSR) != 0;
}

// The Debian architecture of an ELF executable, from its machine field; empty for one
// this test does not know.
std::string debian_architecture_of(const std::string& program) {
  const std::string header = read_file(program).substr(0, 20);
  if (header.size() < 20 || !header.starts_with("\177ELF")) return {};
  const unsigned machine = static_cast<unsigned char>(header[18]) |
                           static_cast<unsigned>(static_cast<unsigned char>(header[19])) << 8;
  const struct {
    unsigned machine;
    const char* architecture;
  } known[] = {{3, "i386"}, {40, "armhf"}, {62, "amd64"}, {183, "arm64"}};
  for (const auto& entry : known) {
    if (entry.machine == machine) return entry.architecture;
  }
  return {};
}

// One field of the package's control file, without its line end.
std::string control_field(const std::string& package, const char* name) {
  ProcessResult value = run_command({"dpkg-deb", "-f", package, name});
  EXPECT_EQ(value.exit_status, 0) << name << ": " << value.output;
  if (value.output.ends_with('\n')) value.output.pop_back();
  return value.output;
}

// Runs `program` on a copy of the example BBS in a folder of its own, as the README's
// example does.
void expect_runs_the_example(const std::string& program) {
  const TempDir run;
  for (const char* name : {"KWIX.DAT", "FILES.DAT"}) {
    write_file(run.file(name), read_file(source_folder() + "/examples/bbs/" + name));
  }
  const ProcessResult result =
      run_command(built_program_command({program, "KWIX.DAT", "20", "ADLT"}), run.path());
  EXPECT_TRUE(RanWhole(result));
  EXPECT_TRUE(file_exists(run.file("Pelmos")));
  EXPECT_TRUE(file_exists(run.file("PelmosG")));
  EXPECT_NE(read_file(run.file("Pelmos")).find("  20. "), std::string::npos);
}

TEST(PackageTest, InstallPutsProgramAndManPageUnderThePrefix) {
  const TempDir prefix;
  const ProcessResult install =
      run_command({QUORLIX_CMAKE_COMMAND, "--install", kBuildDir, "--prefix", prefix.path()});
  ASSERT_EQ(install.exit_status, 0) << install.output;

  EXPECT_TRUE(is_executable_file(prefix.file("bin/quorlix")));
  EXPECT_TRUE(SameBytes(read_file(source_folder() + "/man/quorlix.1"),
                        read_file(prefix.file("share/man/man1/quorlix.1"))));
  EXPECT_TRUE(SameBytes(read_file(source_folder() + "/LICENSE"),
                        read_file(prefix.file("share/doc/quorlix/copyright"))));
  expect_runs_the_example(prefix.file("bin/quorlix"));
  // The disk image route runs the quorlix installed beside it.
  EXPECT_TRUE(is_executable_file(prefix.file("bin/quorlix-image")));
  EXPECT_NE(read_file(prefix.file("bin/quorlix-image"))
                .find("\nprogram=\"" + prefix.file("bin/quorlix") + "\"\n"),
            std::string::npos);
}

// The Debian package, made once for the tests below as the README makes it.
class DebianPackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!program_on_path("dpkg-deb")) return;
    work_ = std::make_unique<TempDir>();
    const ProcessResult pack =
        run_command({QUORLIX_CPACK_COMMAND, "-G", "DEB", "--config",
                     kBuildDir + "/CPackConfig.cmake", "-B", work_->file("out")},
                    work_->path());
    ASSERT_EQ(pack.exit_status, 0) << pack.output;
    std::vector<std::string> packages;
    for (const std::string& name : list_directory(work_->file("out"))) {
      if (name.ends_with(".deb")) packages.push_back(work_->file("out/" + name));
    }
    ASSERT_EQ(packages.size(), 1u) << pack.output;
    package_ = packages.front();
  }
  static void TearDownTestSuite() { work_.reset(); }

  void SetUp() override {
    if (!program_on_path("dpkg-deb"))
      GTEST_SKIP() << "dpkg-deb is not installed: not a Debian host";
    ASSERT_FALSE(package_.empty()) << "the package was not made";
  }

  inline static std::unique_ptr<TempDir> work_;
  inline static std::string package_;
};

TEST_F(DebianPackageTest, HoldsAWorkingProgram) {
  const TempDir work;
  const std::string& package = package_;

  const ProcessResult listing = run_command({"dpkg-deb", "-c", package});
  ASSERT_EQ(listing.exit_status, 0) << listing.output;
  // The units and the generator lie where this host's systemd keeps those of its own
  // packages (/lib/systemd on Debian 12), so that removing the package leaves no folder
  // that dpkg thinks is shared.
  const std::string units = std::string(".") + QUORLIX_PACKAGE_UNIT_DIR;
  const std::string generators = std::string(".") + QUORLIX_PACKAGE_GENERATOR_DIR;
  for (const std::string& path :
       {std::string("./usr/bin/quorlix"), std::string("./usr/share/man/man1/quorlix.1.gz"),
        std::string("./usr/share/doc/quorlix/copyright"),
        std::string("./usr/share/doc/quorlix/docs/dos-emulator.md"), units + "/quorlix@.service",
        units + "/quorlix@.timer", generators + "/quorlix-generator",
        std::string("./usr/libexec/quorlix/run-instance"),
        std::string("./usr/share/doc/quorlix/examples/mybbs.conf"),
        std::string("./usr/bin/quorlix-image")}) {
    EXPECT_NE(listing.output.find(path + "\n"), std::string::npos) << path << " missing from\n"
                                                                   << listing.output;
  }

  struct Field {
    const char* name;
    const char* holds;
  } const fields[] = {
      {"Package", "quorlix"},
      {"Version", "."},
      {"Maintainer", "<"},
      {"Section", "comm"},
      {"Description", "Top Downloaded bulletin"},
      {"Recommends", "mtools"},
  };
  for (const Field& field : fields) {
    const std::string value = control_field(package, field.name);
    EXPECT_NE(value.find(field.holds), std::string::npos) << field.name << ": " << value;
  }

  const ProcessResult extract = run_command({"dpkg-deb", "-x", package, work.file("root")});
  ASSERT_EQ(extract.exit_status, 0) << extract.output;
  ASSERT_TRUE(is_executable_file(work.file("root/usr/bin/quorlix")));
  expect_runs_the_example(work.file("root/usr/bin/quorlix"));
  // The service runs what the package installs, wherever this build would install.
  EXPECT_NE(
      read_file(work.file("root" + std::string(QUORLIX_PACKAGE_UNIT_DIR) + "/quorlix@.service"))
          .find("\nExecStart=\"/usr/libexec/quorlix/run-instance\" %i\n"),
      std::string::npos);
  EXPECT_NE(
      read_file(work.file("root/usr/libexec/quorlix/run-instance")).find("\"/usr/bin/quorlix\""),
      std::string::npos);
  EXPECT_NE(
      read_file(work.file("root/usr/bin/quorlix-image")).find("\nprogram=\"/usr/bin/quorlix\"\n"),
      std::string::npos);

  // A cross build's package is for the machine its program runs on, and depends on
  // packages that machine has, not on the cross compiler's.
  const std::string architecture = debian_architecture_of(work.file("root/usr/bin/quorlix"));
  ASSERT_FALSE(architecture.empty()) << "unknown ELF machine";
  EXPECT_EQ(control_field(package, "Architecture"), architecture);
  EXPECT_TRUE(package.ends_with("/quorlix_" + control_field(package, "Version") + "_" +
                                architecture + ".deb"))
      << package;
  const std::string depends = control_field(package, "Depends");
  for (const char* runtime : {"libc6", "libgcc-s1", "libstdc++6"}) {
    EXPECT_NE(depends.find(runtime), std::string::npos) << depends;
  }
  EXPECT_EQ(depends.find("-cross"), std::string::npos) << depends;
  EXPECT_EQ(depends.find(':'), std::string::npos) << depends;
}

// The symbolic links anywhere under `folder` whose names start with `prefix`, as paths
// relative to it, sorted.
std::vector<std::string> links_named(const std::string& folder, std::string_view prefix) {
  std::vector<std::string> links;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_symlink(error) && it->path().filename().string().starts_with(prefix)) {
      links.push_back(it->path().lexically_relative(folder).string());
    }
  }
  std::sort(links.begin(), links.end());
  return links;
}

// The package installed into a root folder of its own with dpkg --root, instances of the
// timer enabled there as an operator enables them, then the package removed: no instance
// may stay enabled, and an upgrade (the package installed again) must disable none. The
// maintainer scripts run outside the root (--force-script-chrootless), with DPKG_ROOT
// naming it, so they must look for the links there and leave this host's systemd alone.
TEST_F(DebianPackageTest, RemovalDisablesEveryInstanceAndAnUpgradeNone) {
  for (const char* program : {"dpkg", "systemctl"}) {
    if (!program_on_path(program)) {
      GTEST_SKIP() << program << " is not installed (Debian: apt-get install dpkg systemd)";
    }
  }
  for (const char* removal : {"--remove", "--purge"}) {
    SCOPED_TRACE(removal);
    const TempDir root;
    for (const char* folder :
         {"var", "var/lib", "var/lib/dpkg", "var/lib/dpkg/info", "var/lib/dpkg/updates", "etc",
          "etc/quorlix", "etc/systemd", "etc/systemd/system",
          "etc/systemd/system/quorlix@mybbs.service.d"}) {
      make_directory(root.file(folder));
    }
    write_file(root.file("var/lib/dpkg/status"), "");
    // Nothing of the package runs here but its scripts, so a cross build's package for
    // another machine, its dependencies absent, serves as well.
    const auto dpkg = [&](const std::vector<std::string>& arguments) {
      std::vector<std::string> argv = {"dpkg",
                                       "--root=" + root.path(),
                                       "--force-script-chrootless",
                                       "--force-architecture",
                                       "--force-depends",
                                       "--force-not-root"};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      return run_command(argv);
    };
    const auto systemctl = [&](const std::vector<std::string>& arguments) {
      std::vector<std::string> argv = {"systemctl", "--root=" + root.path()};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      const ProcessResult result = run_command(argv);
      EXPECT_EQ(result.exit_status, 0) << result.output;
    };
    const ProcessResult install = dpkg({"--install", package_});
    ASSERT_EQ(install.exit_status, 0) << install.output;

    // The operator's own: settings, a drop-in, a timer of another program and the
    // target the host's systemd would have.
    write_file(root.file("etc/quorlix/mybbs.conf"), "QUORLIX_BULLETINS=/srv/bbs/bulletins\n");
    write_file(root.file("etc/systemd/system/quorlix@mybbs.service.d/user.conf"),
               "[Service]\nUser=bbs\n");
    write_file(root.file("etc/systemd/system/backup.timer"),
               "[Timer]\nOnCalendar=daily\n\n[Install]\nWantedBy=timers.target\n");
    write_file(root.file("etc/systemd/system/multi-user.target"),
               "[Unit]\nDescription=Multi-user\n");
    systemctl({"enable", "quorlix@mybbs.timer", "quorlix@other-bbs.timer", "backup.timer"});
    systemctl({"enable", "--runtime", "quorlix@for-now.timer"});
    systemctl({"add-wants", "multi-user.target", "quorlix@mybbs.service"});
    const std::vector<std::string> enabled = {
        "etc/systemd/system/multi-user.target.wants/quorlix@mybbs.service",
        "etc/systemd/system/timers.target.wants/quorlix@mybbs.timer",
        "etc/systemd/system/timers.target.wants/quorlix@other-bbs.timer",
        "run/systemd/system/timers.target.wants/quorlix@for-now.timer"};
    ASSERT_EQ(links_named(root.path(), "quorlix@"), enabled);

    const ProcessResult upgrade = dpkg({"--install", package_});
    ASSERT_EQ(upgrade.exit_status, 0) << upgrade.output;
    EXPECT_EQ(links_named(root.path(), "quorlix@"), enabled);

    const ProcessResult removed = dpkg({removal, "quorlix"});
    EXPECT_EQ(removed.exit_status, 0) << removed.output;
    EXPECT_EQ(links_named(root.path(), "quorlix@"), std::vector<std::string>{});
    // Each link removed is named, as systemctl disable names it.
    for (const std::string& link : enabled) {
      EXPECT_NE(removed.output.find("Removed \"" + root.file(link) + "\".\n"), std::string::npos)
          << link << " not named in\n"
          << removed.output;
    }
    EXPECT_EQ(links_named(root.path(), "backup"),
              std::vector<std::string>{"etc/systemd/system/timers.target.wants/backup.timer"});
    EXPECT_TRUE(file_exists(root.file("etc/quorlix/mybbs.conf")));
    EXPECT_TRUE(file_exists(root.file("etc/systemd/system/quorlix@mybbs.service.d/user.conf")));
    EXPECT_FALSE(file_exists(root.file("usr/bin/quorlix")));
  }
}

}  // namespace
}  // namespace quorlix::test
