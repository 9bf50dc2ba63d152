#pragma once
// Whole runs on a configuration whose filebase path is a DOS drive path, in a folder of
// the test's making, for the tests of drive paths on every host and on POSIX hosts.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace quorlix::test {

inline constexpr std::string_view kDriveC = "QUORLIX_DRIVE_C";

// Writes `bytes` at `path`, making the folders on the way.
inline void put_file(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(host_path(path).parent_path());
  write_file(path, bytes);
}

// Whole runs that show which file the configuration's path opens, and the one message
// when it opens none.
enum class Drive { Unset, Empty, Folder };
struct RunCase {
  std::string_view name;
  std::string_view line_41;
  Drive drive;
  std::vector<std::string> files;  // inside the test folder; "c/" is the C: folder
  std::string_view failure;        // the message after the banner; empty on success
};

inline void expect_opened_or_reported(std::span<const RunCase> cases) {
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const std::string& file : c.files) put_file(dir.file(file), make_filebase({7, 3}));
    write_file(dir.file("KWIX.DAT"), make_config(c.line_41, "Drive Test BBS", "0"));
    std::filesystem::create_directories(host_path(dir.file("work")));
    ProcessOptions options{.working_directory = dir.file("work")};
    options.environment[std::string(kDriveC)] = c.drive == Drive::Unset ? std::nullopt
                                                : c.drive == Drive::Empty
                                                    ? std::optional<std::string>("")
                                                    : std::optional<std::string>(dir.file("c"));

    const ProcessResult result = run_quorlix({dir.file("KWIX.DAT"), "20"}, options);
    if (c.failure.empty()) {
      EXPECT_TRUE(RanWhole(result));
      EXPECT_TRUE(file_exists(dir.file("work/Pelmos")));
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_TRUE(SameBytes(std::string(kBanner) + std::string(c.failure), result.output));
    }
  }
}

}  // namespace quorlix::test
