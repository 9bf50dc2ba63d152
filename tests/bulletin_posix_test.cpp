// The bulletins on POSIX hosts: a file-size limit that stops a bulletin part way, and the
// permission bits of new and replaced bulletins. (Windows has neither; a bulletin held by
// a caller fails there instead: bulletin_windows_test.cpp.)

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "bulletin_fixture.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

unsigned permission_bits_of(const std::string& path) {
  return static_cast<unsigned>(std::filesystem::symlink_status(host_path(path)).permissions());
}

// A bulletin that cannot be written whole leaves the old one, and no temporary file.
TEST(BulletinRunTest, WriteFailureKeepsOldBulletins) {
  const BbsFolder folder;
  const std::size_t plain_size = golden("top_month_first.Pelmos").size();
  const std::size_t colour_size = golden("top_month_first.PelmosG").size();
  ASSERT_LT(plain_size + 100, colour_size);
  struct Case {
    const char* label;
    std::uint64_t file_size_limit;
    std::string_view message;
    bool plain_written;
  };
  const Case cases[] = {
      {"plain fails", 200, "Unable to write output file pelmos\n\r", false},
      {"colour fails", plain_size + 50, "Unable to write output file pelmosg\n\r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_old_bulletins(folder.path());

    const ProcessResult result = folder.run({.file_size_limit = c.file_size_limit});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.output.ends_with(std::string(kWriting) + std::string(c.message)))
        << escaped(result.output);
    if (c.plain_written) {
      EXPECT_TRUE(SameBytes(masked_golden("top_month_first.Pelmos"), folder.written("Pelmos")));
    } else {
      EXPECT_TRUE(SameBytes(kOldPlain, read_file(folder.file("Pelmos"))));
    }
    EXPECT_TRUE(SameBytes(kOldColour, read_file(folder.file("PelmosG"))));
    EXPECT_EQ(folder.listing(), kFolderAfterRun);
  }
}

// The BBS that shows the bulletins may run as another user: a new bulletin gets what a
// plain create gives, an existing one keeps its bits.
TEST(BulletinRunTest, PermissionBits) {
  const BbsFolder folder;
  write_file(folder.file("PelmosG"), kOldColour);
  std::filesystem::permissions(folder.file("PelmosG"), std::filesystem::perms{0604});

  const ProcessResult result = folder.run({.umask = 027});
  EXPECT_EQ(result.exit_status, 0) << escaped(result.output);
  EXPECT_EQ(permission_bits_of(folder.file("Pelmos")) & 07777, 0640u);
  EXPECT_EQ(permission_bits_of(folder.file("PelmosG")) & 07777, 0604u);
  EXPECT_TRUE(SameBytes(masked_golden("top_month_first.PelmosG"), folder.written("PelmosG")));
}

}  // namespace
}  // namespace quorlix::test
