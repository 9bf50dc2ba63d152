// The manual pages format without a single warning, under mandoc's and groff's strictest
// checks. What they say is checked with the other documents (docs_test.cpp).

#include <string>
#include <vector>

#include "test_support.h"

namespace quorlix::test {
namespace {

TEST(ManPageTest, FormatsWithoutWarnings) {
  const std::string folder = source_folder() + "/man";
  // The checkers run in the pages' folder and are given the bare names: groff's table
  // preprocessor hands a page's path on to troff, which in the POSIX locale warns of an
  // invalid character where the path holds a letter past ASCII.
  struct Checker {
    const char* program;
    std::vector<std::string> options;
  } const checkers[] = {
      // STYLE level and up: long source lines, bad macro use, missing sections.
      {"mandoc", {"mandoc", "-Tlint", "-Wstyle"}},
      // Every warning groff knows, with the table preprocessor a page may ask for.
      {"groff", {"groff", "-t", "-ww", "-z", "-man"}},
  };
  bool checked = false;
  for (const char* page : {"quorlix.1", "quorlix-image.1"}) {
    ASSERT_TRUE(file_exists(folder + "/" + page)) << page;
    for (const Checker& checker : checkers) {
      if (!program_on_path(checker.program)) continue;
      SCOPED_TRACE(std::string(checker.program) + " " + page);
      checked = true;
      std::vector<std::string> argv = checker.options;
      argv.emplace_back(page);
      const ProcessResult result = run_command(argv, folder);
      EXPECT_EQ(result.exit_status, 0) << result.output;
      EXPECT_EQ(result.output, "");
    }
  }
  if (!checked) {
    GTEST_SKIP() << "neither mandoc nor groff is on PATH (Debian: apt-get install mandoc)";
  }
}

}  // namespace
}  // namespace quorlix::test
