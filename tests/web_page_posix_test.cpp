// The colour bulletin on the board's web page, made by the README's recipe with standard
// tools (iconv, then aha): the page shows the bulletin's text whole, every listed file
// among it, in the colours a caller's terminal gives each field.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "example_bbs.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

// The README's recipe, as an operator types it in the bulletin folder.
const std::string kRecipe =
    "iconv -f CP437 -t UTF-8 PelmosG | aha --black --title \"Top downloads\"";

// The page's text, each byte with the style of the innermost <span> around it.
struct StyledText {
  std::string text;
  std::vector<std::string> styles;
};

// Reads the <pre> block of an aha page: <span style="..."> and </span> nest, the rest is
// text with HTML's entities.
StyledText read_page(std::string_view page) {
  StyledText styled;
  const std::size_t begin = page.find("<pre>");
  const std::size_t end = page.find("</pre>");
  EXPECT_NE(begin, std::string_view::npos);
  EXPECT_NE(end, std::string_view::npos);
  if (begin == std::string_view::npos || end == std::string_view::npos) return styled;
  std::string_view body = page.substr(begin + 5, end - begin - 5);
  // HTML drops a line end right after <pre>.
  if (body.starts_with('\n')) body.remove_prefix(1);
  std::vector<std::string> open{""};
  const auto add = [&](std::string_view text) {
    styled.text += text;
    styled.styles.insert(styled.styles.end(), text.size(), open.back());
  };
  while (!body.empty()) {
    if (body.starts_with("<span style=\"")) {
      const std::size_t close = body.find("\">");
      open.emplace_back(body.substr(13, close - 13));
      body.remove_prefix(close + 2);
    } else if (body.starts_with("</span>")) {
      if (open.size() > 1) open.pop_back();
      body.remove_prefix(7);
    } else if (body.starts_with('&')) {
      const std::size_t semicolon = body.find(';');
      const std::string_view entity = body.substr(0, semicolon + 1);
      if (entity == "&amp;") {
        add("&");
      } else if (entity == "&lt;") {
        add("<");
      } else if (entity == "&gt;") {
        add(">");
      } else if (entity == "&quot;") {
        add("\"");
      } else if (entity == "&#39;" || entity == "&apos;") {
        add("'");
      } else {
        ADD_FAILURE() << "unknown entity " << entity;
        add(entity);
      }
      body.remove_prefix(entity.size());
    } else {
      EXPECT_NE(body.front(), '<') << "unexpected tag: " << body.substr(0, 40);
      add(body.substr(0, 1));
      body.remove_prefix(1);
    }
  }
  return styled;
}

std::string without_crs(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The text of an ANSI bulletin: its bytes without the escape sequences.
std::string without_escapes(std::string_view ansi) {
  std::string text;
  while (!ansi.empty()) {
    if (ansi.starts_with("\x1b[")) {
      const std::size_t last = ansi.find_first_of("ABCDHJKfhlmsu", 2);
      ansi.remove_prefix(last == std::string_view::npos ? ansi.size() : last + 1);
    } else {
      text += ansi.front();
      ansi.remove_prefix(1);
    }
  }
  return text;
}

class WebPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!program_on_path("aha")) {
      GTEST_SKIP() << "aha is not installed (Debian: apt-get install aha): the web page "
                      "recipe is not tried";
    }
    for (const std::string_view name : {example::kConfigFileName, example::kFilebaseFileName}) {
      write_file(folder_.file(name),
                 read_file(source_folder() + "/examples/bbs/" + std::string(name)));
    }
    const ProcessResult run =
        run_quorlix({"KWIX.DAT", "20", "ADLT"},
                    {.working_directory = folder_.path(), .environment = {{"TZ", std::nullopt}}});
    ASSERT_EQ(run.exit_status, 0) << escaped(run.output);
  }

  TempDir folder_;
};

// Checked where aha is missing too.
TEST(WebPageRecipeTest, RecipeIsTheReadmes) {
  EXPECT_NE(read_file(source_folder() + "/README.md").find(kRecipe), std::string::npos)
      << "README.md no longer gives the recipe this test tries: " << kRecipe;
}

TEST_F(WebPageTest, PageHoldsTheWholeBulletinInItsColours) {
  const ProcessResult made = run_command({"sh", "-c", kRecipe + " >page.html"}, folder_.path());
  ASSERT_EQ(made.exit_status, 0) << made.output;
  const std::string page = read_file(folder_.file("page.html"));
  EXPECT_NE(page.find("charset=UTF-8"), std::string::npos);
  EXPECT_NE(page.find("<title>Top downloads</title>"), std::string::npos);
  const StyledText shown = read_page(page);

  // Every character of the colour bulletin, box drawing included, and nothing else.
  write_file(folder_.file("PelmosG.text"), without_escapes(read_file(folder_.file("PelmosG"))));
  const ProcessResult text =
      run_command({"iconv", "-f", "CP437", "-t", "UTF-8", "PelmosG.text"}, folder_.path());
  ASSERT_EQ(text.exit_status, 0) << text.output;
  ASSERT_TRUE(SameBytes(without_crs(text.output), without_crs(shown.text)));

  // Rank, name, count, date and description each in the colour the terminal shows, the
  // column header on its blue bar: bold green, cyan, red, magenta and yellow are aha's
  // lime, aqua, red, fuchsia and yellow.
  struct Field {
    const char* name;
    std::size_t begin;
    std::size_t end;
    const char* colour;
  } const fields[] = {
      {"rank", 0, 6, "color:lime;"},
      {"name", 6, 18, "color:aqua;"},
      {"count", 18, 24, "color:red;"},
      {"date", 24, 33, "color:fuchsia;"},
      {"description", 33, 78, "color:yellow;"},
  };
  const auto expect_style = [&](std::size_t line_start, std::size_t begin, std::size_t end,
                                const char* style, const std::string& what) {
    for (std::size_t i = line_start + begin; i < line_start + end; ++i) {
      if (shown.styles[i].find(style) == std::string::npos) {
        ADD_FAILURE() << what << " at column " << i - line_start << " has style \""
                      << shown.styles[i] << "\", not " << style;
        return;
      }
    }
  };
  std::vector<std::string> listed;
  bool in_entry = false;
  std::size_t line_start = 0;
  for (std::size_t line_end = shown.text.find('\n'); line_end != std::string::npos;
       line_start = line_end + 1, line_end = shown.text.find('\n', line_start)) {
    std::string line = shown.text.substr(line_start, line_end - line_start);
    if (line.ends_with('\r')) line.pop_back();
    const std::string what = "line \"" + line + "\"";
    if (line.starts_with("   #  Filename")) {
      expect_style(line_start, 0, line.size(), "background-color:", what);
    } else if (line.size() == 78 && line[4] == '.' && line[5] == ' ') {
      in_entry = true;
      listed.push_back(line.substr(6, 12));
      for (const Field& field : fields) {
        expect_style(line_start, field.begin, field.end, field.colour, what + ", " + field.name);
      }
    } else if (in_entry && line.size() == 78 && line.starts_with(std::string(33, ' '))) {
      expect_style(line_start, 33, 78, "color:yellow;", what + ", description");
    } else {
      in_entry = false;
    }
  }
  ASSERT_EQ(listed.size(), 20u);
  EXPECT_EQ(listed.front(), "ATREDT15.ARJ");
}

}  // namespace
}  // namespace quorlix::test
