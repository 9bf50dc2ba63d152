// The faults a disk, a file system or the process's limits make, made through the
// platform's call table as any user can, on every host: a full disk, a quota spent, no
// inode left, a read-only file system, no descriptor left, a mode or access list that
// cannot be carried over. A whole run meets each while it writes its bulletins or its
// history, and says so, or goes on where it can; the old bulletins and the history stay
// whole, and nothing of the run is left behind. The same faults as the host makes them
// (a real tmpfs, a real user) are in replacement_file_posix_test.cpp; a disk that fails
// reads is in read_failure_test.cpp.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/local_day.h"
#include "platform/host_lookup.h"
#include "platform/local_time.h"
#include "platform/system_error.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

using Fault = InjectedFaults::Fault;

std::string described(Fault fault) { return platform::describe(InjectedFaults::error_of(fault)); }

class InjectedFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_test_bbs(dir_.path(), make_filebase({5, 3, 9, 0, 7}));
    write_old_bulletins(dir_.path());
  }

  RunOutput run_on(int day) {
    DayClock clock(day);
    return run_in_process(dir_.path(), {"KWIX.DAT", "5"}, nullptr, &clock);
  }

  // The folder as the reason lines name it: the current one, as the host gives it back.
  std::string folder_named() const {
    const InFolder in_folder(dir_.path());
    return platform::current_folder().value_or(dir_.path());
  }

  TempDir dir_;
};

// Each fault on the bulletins: the run stops with the bulletin's message and the system's
// reason, and both old bulletins stay byte for byte.
TEST_F(InjectedFaultTest, FaultsOnTheBulletinsKeepTheOldOnes) {
  struct Case {
    const char* name;
    Fault fault;
    std::string message;
    bool concerns_folder;  // the reason names the folder, else the bulletin
  };
  const Case cases[] = {
      {"a full disk", Fault::DiskFull, "Unable to write output file pelmos\n\r", false},
      {"a quota spent", Fault::QuotaExceeded, "Unable to write output file pelmos\n\r", false},
      {"no inode left", Fault::NoInodeLeft, "Unable to open output file pelmos\n\r", true},
      {"a read-only file system", Fault::ReadOnly, "Unable to open output file pelmos\n\r", false},
      {"no descriptor left", Fault::NoDescriptorLeft, "Unable to open output file pelmos\n\r",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutput output;
    {
      const InjectedFaults faults(c.fault, "Pelmos");
      output = run_on(1);
      EXPECT_GT(faults.failed(), 0) << "the fault was never met";
    }
    EXPECT_EQ(output.status, 1);
    EXPECT_TRUE(output.console.ends_with(std::string(kWriting) + c.message))
        << escaped(output.console);
    const std::string reason = c.concerns_folder
                                   ? "quorlix: " + folder_named() + ": " + described(c.fault) + "\n"
                                   : reason_line(dir_.path(), "Pelmos", described(c.fault));
    EXPECT_TRUE(SameBytes(reason, output.errors));
    EXPECT_TRUE(OldBulletinsKept(dir_.path()));
    EXPECT_EQ(list_directory(dir_.path()), kFolderAfterRun);
  }
}

// A mode, owner or access list that cannot be carried over stops nothing. POSIX hosts give
// the bulletin what it was made with, never more than the old one allowed; Windows says
// that the access list is the folder's now.
TEST_F(InjectedFaultTest, ModeThatCannotBeCarriedOverStopsNothing) {
  RunOutput output;
  {
    const InjectedFaults faults(Fault::ModeRefused, "Pelmos");
    output = run_on(1);
    EXPECT_GT(faults.failed(), 0) << "the fault was never met";
  }
  EXPECT_EQ(output.status, 0) << escaped(output.console);
#ifdef _WIN32
  std::string warnings;
  for (const char* name : {"Pelmos", "PelmosG"}) {
    warnings += "quorlix: warning: " + std::string(name) +
                ": its access list could not be carried over (" + described(Fault::ModeRefused) +
                "): it now has its folder's\n";
  }
  EXPECT_TRUE(SameBytes(warnings, output.errors));
#else
  EXPECT_EQ(output.errors, "");
  for (const char* name : {"Pelmos", "PelmosG"}) {
    SCOPED_TRACE(name);
    const auto now = std::filesystem::status(host_path(dir_.file(name))).permissions();
    const auto old = std::filesystem::status(host_path(dir_.file("FILES.DAT"))).permissions();
    EXPECT_EQ(now & ~old, std::filesystem::perms::none) << "wider than a file of the user's";
  }
#endif
  EXPECT_NE(read_file(dir_.file("Pelmos")).find("Top Downloaded bulletin"), std::string::npos);
  EXPECT_EQ(list_directory(dir_.path()), kFolderAfterRun);
}

// A full disk or a spent quota while today's snapshot is written: the top downloads are
// written, the run fails with the history's message, and the history stays as it was, to
// be counted from again the next night.
TEST_F(InjectedFaultTest, FaultsOnTheHistoryKeepTheOldHistory) {
  const std::string history = dir_.file("history");
  const ScopedEnvironment environment({{"QUORLIX_HISTORY", history}});
  ASSERT_EQ(run_on(1).status, 0);
  const std::vector<std::string> kept = list_directory(history);
  const std::string today =
      history + "/" +
      LocalDay::of(platform::LocalTime::from_environment().of(DayClock(2).now())).iso_date() +
      ".snapshot";
  for (const Fault fault : {Fault::DiskFull, Fault::QuotaExceeded, Fault::NoInodeLeft}) {
    SCOPED_TRACE(described(fault));
    RunOutput output;
    {
      const InjectedFaults faults(fault, ".snapshot");
      output = run_on(2);
      EXPECT_GT(faults.failed(), 0) << "the fault was never met";
    }
    EXPECT_EQ(output.status, 1);
    // A snapshot that cannot be made is said of its folder.
    EXPECT_TRUE(output.console.ends_with(std::string(kWriting) + "Unable to write history " +
                                         (fault == Fault::NoInodeLeft ? history : today) + "\n\r"))
        << escaped(output.console);
    EXPECT_TRUE(output.errors.starts_with("quorlix: " + history)) << output.errors;
    EXPECT_NE(output.errors.find(described(fault)), std::string::npos) << output.errors;
    EXPECT_EQ(list_directory(history), kept);
    EXPECT_FALSE(file_exists(dir_.file("PelmosW")));
  }
}

}  // namespace
}  // namespace quorlix::test
