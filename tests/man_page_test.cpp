// The manual page: it formats without a single warning, and it and the README name every
// message the program can print.

#include <string>
#include <string_view>
#include <vector>

#include "app/messages.h"
#include "bulletin/bulletin_style.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

const std::string kManFolder = source_folder() + "/man";
const std::string kManPage = kManFolder + "/quorlix.1";

TEST(ManPageTest, FormatsWithoutWarnings) {
  ASSERT_TRUE(file_exists(kManPage));
  // The checkers run in the page's folder and are given its bare name: groff's table
  // preprocessor hands the page's path on to troff, which in the POSIX locale warns of
  // an invalid character where the path holds a letter past ASCII.
  struct Checker {
    const char* program;
    std::vector<std::string> argv;
  } const checkers[] = {
      // STYLE level and up: long source lines, bad macro use, missing sections.
      {"mandoc", {"mandoc", "-Tlint", "-Wstyle", "quorlix.1"}},
      // Every warning groff knows, with the table preprocessor the page asks for.
      {"groff", {"groff", "-t", "-ww", "-z", "-man", "quorlix.1"}},
  };
  bool checked = false;
  for (const Checker& checker : checkers) {
    if (!program_on_path(checker.program)) continue;
    SCOPED_TRACE(checker.program);
    checked = true;
    const ProcessResult result = run_command(checker.argv, kManFolder);
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(result.output, "");
  }
  if (!checked) {
    GTEST_SKIP() << "neither mandoc nor groff is on PATH (Debian: apt-get install mandoc); a "
                    "Windows suite has neither, and the Linux suite checks the page";
  }
}

// Drops the roff escapes the page uses inside message texts.
std::string plain_text(std::string_view roff) {
  std::string text;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] == '\\' && i + 1 < roff.size()) {
      const char next = roff[i + 1];
      if (next == '-') {
        text += '-';
        ++i;
        continue;
      }
      if (next == '&' || next == 'c') {
        ++i;
        continue;
      }
      if (next == 'e') {
        text += '\\';
        ++i;
        continue;
      }
    }
    text += roff[i];
  }
  return text;
}

std::string without_line_end(std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.remove_suffix(1);
  }
  return std::string(message);
}

TEST(ManPageTest, ManPageAndReadmeNameEveryConsoleMessage) {
  const std::vector<std::string> printed = {
      "Quorlix - Top Downloaded bulletin generator",
      "Usage: Quorlix pathname-to-kwix-dat number-of-files [IDs-to-exclude..]",
      "Unable to open ",
      "Error opening filebase ",
      "Incorrect entries value (has to be between 1 and 5000)",
      "Incorrect exclusion IDs (at most 20 IDs of at most 4 characters)",
      "Filebase scan progress: ",
      "Filebase scanning completed",
      "Filebase locked by another program: ",
      "Error reading filebase ",
      "Filebase changed while it was read: ",
      "Writing output files...",
      "OK!",
      without_line_end(messages::bulletin_open_failure(BulletinStyle::Plain)),
      without_line_end(messages::bulletin_write_failure(BulletinStyle::Plain)),
      "pelmosg",
      without_line_end(messages::history_unreadable("")),
      without_line_end(messages::history_unwritable("")),
      without_line_end(messages::bulletin_open_failure(BulletinStyle::Plain, BulletinPair::Window)),
      without_line_end(
          messages::bulletin_write_failure(BulletinStyle::Plain, BulletinPair::Window)),
      "pelmoswg",
  };
  // The literals the program prints really are those named.
  EXPECT_EQ(without_line_end(messages::bulletin_open_failure(BulletinStyle::Ansi)),
            without_line_end(messages::bulletin_open_failure(BulletinStyle::Plain)) + "g");
  EXPECT_EQ(without_line_end(messages::bulletin_write_failure(BulletinStyle::Ansi)),
            without_line_end(messages::bulletin_write_failure(BulletinStyle::Plain)) + "g");
  for (const auto message : {messages::bulletin_open_failure, messages::bulletin_write_failure}) {
    EXPECT_EQ(without_line_end(message(BulletinStyle::Ansi, BulletinPair::Window)),
              without_line_end(message(BulletinStyle::Plain, BulletinPair::Window)) + "g");
  }

  const std::string man_page = plain_text(read_file(kManPage));
  const std::string readme = read_file(source_folder() + "/README.md");
  for (const std::string& message : printed) {
    EXPECT_NE(man_page.find(message), std::string::npos) << "man page lacks: " << message;
    EXPECT_NE(readme.find(message), std::string::npos) << "README lacks: " << message;
  }
}

}  // namespace
}  // namespace quorlix::test
