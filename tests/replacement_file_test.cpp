// Replacing an output file whole: what callers and operators see before, during and after.

#include "platform/replacement_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "replacement_fixture.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

using platform::ReplacementFile;

TEST_F(ReplacementFileTest, OldContentStaysUntilCommit) {
  write_file(target(), std::string(10000, 'o'));
  std::optional<ReplacementFile> file = ReplacementFile::create(target());
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("new\r\n"));
  EXPECT_EQ(read_file(target()), std::string(10000, 'o'));
  EXPECT_EQ(listing().size(), 2u);  // the target and the hidden temporary file

  ASSERT_TRUE(file->commit());
  EXPECT_TRUE(SameBytes("new\r\n", read_file(target())));
  EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
}

TEST_F(ReplacementFileTest, AbandonedReplacementLeavesNothing) {
  struct Case {
    const char* label;
    std::optional<std::string> old_content;
  };
  const Case cases[] = {{"existing target", "old\r\n"}, {"new target", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(host_path(target()));
    if (c.old_content) write_file(target(), *c.old_content);
    {
      std::optional<ReplacementFile> file = ReplacementFile::create(target());
      ASSERT_TRUE(file);
      ASSERT_TRUE(file->write("half a bulletin"));
    }  // gone without commit, as after a failed write
    if (c.old_content) {
      EXPECT_EQ(read_file(target()), *c.old_content);
      EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
    } else {
      EXPECT_TRUE(listing().empty());
    }
  }
}

// Where a plain open for writing fails, so does the replacement, and it leaves nothing.
TEST_F(ReplacementFileTest, TargetThatCannotBeOpened) {
  const std::string paths[] = {dir_.file("Pelmos"), dir_.file("gone/Pelmos")};
  make_directory(dir_.file("Pelmos"));  // a directory of that name; no folder "gone"
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ReplacementFile::create(path).has_value());
    EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
    EXPECT_TRUE(list_directory(dir_.file("Pelmos")).empty());
  }
}

}  // namespace
}  // namespace quorlix::test
