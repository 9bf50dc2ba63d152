// Replacing an output file whole: what callers and operators see before, during and after.

#include "platform/replacement_file.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replacement_fixture.h"
#include "rules/temporary_name.h"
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
  // The target, and the hidden temporary file of this process.
  const std::vector<std::string> during = listing();
  ASSERT_EQ(during.size(), 2u);
  EXPECT_TRUE(during[0].starts_with(".Pelmos." + std::to_string(this_process_id()) + "."))
      << during[0];

  ASSERT_TRUE(file->commit());
  EXPECT_TRUE(SameBytes("new\r\n", read_file(target())));
  EXPECT_EQ(listing(), std::vector<std::string>{"Pelmos"});
}

// Past a few MiB the host is asked to start writing what came so far: none of it may be
// lost, written twice or out of place, whatever the pieces.
TEST_F(ReplacementFileTest, LargeContentInUnevenPiecesArrivesWhole) {
  std::string content(std::size_t{9} << 20, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  }
  std::optional<ReplacementFile> file = ReplacementFile::create(target());
  ASSERT_TRUE(file);
  std::size_t piece = 1;
  for (std::size_t at = 0; at < content.size(); at += piece, piece = piece * 3 + 1) {
    ASSERT_TRUE(file->write(std::string_view(content).substr(at, piece)));
  }
  ASSERT_TRUE(file->commit());
  EXPECT_TRUE(SameBytes(content, read_file(target())));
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

// What runs killed outright left beside the bulletin goes with the next replacement once
// nothing has written it for twelve hours: the file of a run still going, or of a run on
// another machine sharing the folder, is written within seconds. Another bulletin's
// temporary files, other names and folders stay.
TEST_F(ReplacementFileTest, TemporaryFilesThatEarlierRunsLeftAreRemoved) {
  write_file(target(), "old\r\n");
  struct Case {
    std::string name;
    bool removed;
    bool directory = false;
    bool unwritten_for_a_day = true;
  };
  const Case cases[] = {
      {".Pelmos.4242.0.6b2c9c8a.tmp", true},
      {".Pelmos.4242.1.6b2c9c8a.tmp", false, false, false},  // a run still writing it
      // An earlier release's form, with a field before the process.
      {".Pelmos.4963b539410a.4242.0.6b2c9c8a.tmp", true},
      {".Pelmos.4242.17.6b2c9c8a.old", false},
      {".PelmosG.4242.0.6b2c9c8a.tmp", false},  // goes with PelmosG's
      {".Pelmos.4242.0.6b2c9c8a.tmp.bak", false},
      {".Pelmos.4242.x.6b2c9c8a.tmp", false},
      {"Pelmos.4242.0.6b2c9c8a.tmp", false},
      {".Pelmos.notes", false},
      {".Pelmos.4242.2.6b2c9c8a.tmp", false, true},
  };
  std::vector<std::string> expected{"Pelmos"};
  for (const Case& c : cases) {
    if (c.directory) {
      make_directory(dir_.file(c.name));
    } else {
      write_file(dir_.file(c.name), "left behind");
    }
    if (c.unwritten_for_a_day) {
      // Wine sets no folder's time; a folder stays all the same, old or not.
      std::error_code ignored;
      std::filesystem::last_write_time(
          host_path(dir_.file(c.name)),
          std::filesystem::file_time_type::clock::now() - std::chrono::hours(24), ignored);
    }
    if (!c.removed) expected.push_back(c.name);
  }
  std::sort(expected.begin(), expected.end());

  ASSERT_TRUE(replace(target(), "new\r\n"));
  EXPECT_EQ(listing(), expected);
  EXPECT_TRUE(SameBytes("new\r\n", read_file(target())));
}

}  // namespace
}  // namespace quorlix::test
