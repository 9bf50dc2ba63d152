// The documents: every relative link in the Markdown files leads somewhere, every page the
// manuals name is there, and the troubleshooting page and the manual name every console
// message the program prints.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/messages.h"
#include "bulletin/bulletin_style.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

std::vector<std::string> lines_of_text(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The Markdown files of the source tree, as paths from its top. Build folders (build*,
// as .gitignore has them, and out) and hidden folders hold no documents of the tree's.
std::vector<std::string> markdown_files(const std::string& folder = {}) {
  std::vector<std::string> found;
  const std::string full = folder.empty() ? source_folder() : source_folder() + "/" + folder;
  for (const std::string& name : list_directory(full)) {
    const std::string path = folder.empty() ? name : folder + "/" + name;
    std::error_code ignored;
    if (std::filesystem::is_directory(host_path(full + "/" + name), ignored)) {
      const bool skipped =
          name.starts_with('.') || (folder.empty() && (name.starts_with("build") || name == "out"));
      if (!skipped) {
        for (std::string& inner : markdown_files(path)) found.push_back(std::move(inner));
      }
    } else if (name.ends_with(".md")) {
      found.push_back(path);
    }
  }
  return found;
}

// A heading's anchor as GitHub makes it: lower case, spaces to hyphens, punctuation other
// than hyphens and underscores dropped, letters past ASCII kept.
std::string anchor_of(std::string_view heading) {
  std::string anchor;
  for (const char c : heading) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0) {
      anchor += static_cast<char>(std::tolower(byte));
    } else if (c == ' ' || c == '-') {
      anchor += '-';
    } else if (c == '_' || byte >= 0x80) {
      anchor += c;
    }
  }
  return anchor;
}

bool is_fence(std::string_view line) { return line.starts_with("```"); }

// The anchors of a Markdown file's headings; a repeated one gets -1, -2, ... as on GitHub.
std::vector<std::string> anchors_of(const std::string& markdown) {
  std::vector<std::string> anchors;
  std::map<std::string, int> seen;
  bool in_fence = false;
  for (const std::string& line : lines_of_text(markdown)) {
    if (is_fence(line)) in_fence = !in_fence;
    if (in_fence || !line.starts_with('#')) continue;
    const std::size_t text = line.find_first_not_of('#');
    if (text == std::string::npos || line[text] != ' ') continue;
    std::string anchor = anchor_of(line.substr(text + 1));
    const int repeats = seen[anchor]++;
    if (repeats > 0) anchor += "-" + std::to_string(repeats);
    anchors.push_back(anchor);
  }
  return anchors;
}

// The targets of a Markdown file's links and images, `[text](target)` and the HTML
// `src="target"` and `href="target"`, outside code blocks and code spans.
std::vector<std::string> link_targets(const std::string& markdown) {
  std::vector<std::string> targets;
  bool in_fence = false;
  for (const std::string& line : lines_of_text(markdown)) {
    if (is_fence(line)) in_fence = !in_fence;
    if (in_fence) continue;
    std::string prose;
    bool in_code = false;
    for (const char c : line) {
      if (c == '`') in_code = !in_code;
      if (!in_code) prose += c;
    }
    for (const std::string_view opening : {"](", "src=\"", "href=\""}) {
      const char closing = opening == "](" ? ')' : '"';
      for (std::size_t at = prose.find(opening); at != std::string::npos;
           at = prose.find(opening, at + 1)) {
        const std::size_t begin = at + opening.size();
        const std::size_t end = prose.find(closing, begin);
        if (end != std::string::npos) targets.push_back(prose.substr(begin, end - begin));
      }
    }
  }
  return targets;
}

bool has_scheme(std::string_view target) {
  const std::size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (const char c : target.substr(0, colon)) {
    if (std::isalpha(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// `target` taken from the folder `from` (a path from the top of the tree, empty for the
// top), as a path from the top; empty when it would leave the tree.
std::string resolved(const std::string& from, std::string_view target) {
  std::vector<std::string> parts;
  for (const std::string_view source : {std::string_view(from), target}) {
    std::string_view rest = source;
    while (!rest.empty()) {
      const std::size_t slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (parts.empty()) return {};
        parts.pop_back();
      } else {
        parts.emplace_back(part);
      }
    }
  }
  std::string path;
  for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

TEST(DocsTest, RelativeLinksLeadToWhatIsThere) {
  const std::vector<std::string> files = markdown_files();
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string text = read_file(source_folder() + "/" + file);
    const std::string folder =
        file.find('/') == std::string::npos ? std::string() : file.substr(0, file.rfind('/'));
    for (const std::string& target : link_targets(text)) {
      if (target.empty() || has_scheme(target)) continue;
      const std::size_t hash = target.find('#');
      const std::string path = target.substr(0, hash);
      const std::string anchor = hash == std::string::npos ? "" : target.substr(hash + 1);
      const std::string linked = path.empty() ? file : resolved(folder, path);
      ASSERT_FALSE(linked.empty()) << target << " leads out of the source tree";
      EXPECT_TRUE(file_exists(source_folder() + "/" + linked)) << target << ": no " << linked;
      if (!anchor.empty() && linked.ends_with(".md") &&
          file_exists(source_folder() + "/" + linked)) {
        const std::vector<std::string> anchors =
            anchors_of(read_file(source_folder() + "/" + linked));
        EXPECT_NE(std::find(anchors.begin(), anchors.end(), anchor), anchors.end())
            << target << ": " << linked << " has no heading whose anchor is #" << anchor;
      }
    }
  }
}

// The anchors as GitHub makes them, so that a link the test above lets pass works there.
TEST(DocsTest, AnchorsAreGitHubs) {
  const struct {
    const char* heading;
    const char* anchor;
  } cases[] = {
      {"# Try it", "try-it"},
      {"### The folder cache: a new bulletin stays unseen",
       "the-folder-cache-a-new-bulletin-stays-unseen"},
      {"## In the BBS's bulletin menu", "in-the-bbss-bulletin-menu"},
      {"## Into /usr/local", "into-usrlocal"},
      {"### A DOS drive letter without its variable", "a-dos-drive-letter-without-its-variable"},
      {"## `QUORLIX_HISTORY` and snake_case", "quorlix_history-and-snake_case"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    EXPECT_EQ(anchors_of(c.heading), std::vector<std::string>{c.anchor});
  }
  EXPECT_EQ(anchors_of("## Once\ntext\n## Once\n```\n# not a heading\n```\n## Once\n"),
            (std::vector<std::string>{"once", "once-1", "once-2"}));
}

// The manual's text with the escapes it uses inside message texts undone.
std::string without_roff_escapes(std::string_view roff) {
  std::string text;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] == '\\' && i + 1 < roff.size()) {
      const char next = roff[i + 1];
      if (next == '-' || next == 'e' || next == '&' || next == 'c') {
        if (next == '-') text += '-';
        if (next == 'e') text += '\\';
        ++i;
        continue;
      }
    }
    text += roff[i];
  }
  return text;
}

// The manuals point to the pages by their installed names: each must be one of docs/.
TEST(DocsTest, PagesTheManualsNameAreThere) {
  for (const char* manual : {"man/quorlix.1", "man/quorlix-image.1"}) {
    SCOPED_TRACE(manual);
    const std::string text = without_roff_escapes(read_file(source_folder() + "/" + manual));
    int named = 0;
    for (std::size_t at = text.find(".md"); at != std::string::npos;
         at = text.find(".md", at + 1)) {
      std::size_t begin = at;
      while (begin > 0 && (std::isalnum(static_cast<unsigned char>(text[begin - 1])) != 0 ||
                           text[begin - 1] == '-')) {
        --begin;
      }
      const std::string page = text.substr(begin, at + 3 - begin);
      ++named;
      EXPECT_TRUE(file_exists(source_folder() + "/docs/" + page)) << page;
    }
    EXPECT_GT(named, 0) << "the manual names no page of docs/";
  }
}

// ---- The console messages ----

// Where a message holds a path, the documents show it so.
constexpr std::string_view kPath = "<path>";
constexpr std::string_view kFolder = "<folder>";
// A progress line as an operator catches it.
constexpr std::uint64_t kProgressPercent = 57;

struct ConsoleMessage {
  std::string name;
  std::string printed;   // the bytes the program writes
  std::string variable;  // the part that differs from run to run, if any
};

// Every console message, made by the functions the program prints them with. Not here:
// the --help text, which the manual's ARGUMENTS describe, and the --version line.
std::vector<ConsoleMessage> console_messages() {
  namespace m = messages;
  std::vector<ConsoleMessage> all = {
      {"banner", std::string(m::kBanner), ""},
      {"usage", std::string(m::kUsage), ""},
      {"configuration not opened", m::unable_to_open(kPath), std::string(kPath)},
      {"filebase not opened", m::error_opening_filebase(kPath), std::string(kPath)},
      {"bad number of files", std::string(m::kBadEntries), ""},
      {"bad IDs", std::string(m::kBadExclusions), ""},
      {"progress", std::string(m::progress_line(kProgressPercent, 100).text()),
       std::to_string(kProgressPercent) + "%"},
      {"scan completed", std::string(m::kScanCompleted), ""},
      {"filebase locked", m::filebase_locked(kPath), std::string(kPath)},
      {"filebase unreadable", m::error_reading_filebase(kPath), std::string(kPath)},
      {"filebase changed", m::filebase_changed(kPath), std::string(kPath)},
      {"writing", std::string(m::kWriting), ""},
      {"written", std::string(m::kWritten), ""},
      {"history folder", m::history_unreadable(kFolder), std::string(kFolder)},
      {"history not written", m::history_unwritable(kPath), std::string(kPath)},
  };
  for (const BulletinPair* pair : {&kTopDownloads, &kWindow}) {
    for (const BulletinStyle style : {BulletinStyle::Plain, BulletinStyle::Ansi}) {
      const std::string bulletin(pair->file_name(style));
      all.push_back({bulletin + " not opened", m::bulletin_open_failure(bulletin), ""});
      all.push_back({bulletin + " not written", m::bulletin_write_failure(bulletin), ""});
    }
  }
  return all;
}

// A message as the console shows it: without the CRs and LFs around it, nor the spaces
// that blank out the rest of a line.
std::string as_seen(std::string_view printed) {
  const auto at_edge = [](char c) { return c == '\r' || c == '\n' || c == ' '; };
  while (!printed.empty() && at_edge(printed.front())) printed.remove_prefix(1);
  while (!printed.empty() && at_edge(printed.back())) printed.remove_suffix(1);
  return std::string(printed);
}

// The troubleshooting page shows each message as an operator reads it, the path where a
// path goes.
TEST(DocsTest, TroubleshootingShowsEveryConsoleMessage) {
  const std::string page = read_file(source_folder() + "/docs/troubleshooting.md");
  ASSERT_FALSE(page.empty());
  for (const ConsoleMessage& message : console_messages()) {
    SCOPED_TRACE(message.name);
    const std::string seen = as_seen(message.printed);
    EXPECT_NE(page.find(seen), std::string::npos) << "docs/troubleshooting.md lacks: " << seen;
  }
}

// The manual's DIAGNOSTICS give each message's text, what differs from run to run in
// italics.
TEST(DocsTest, ManualNamesEveryConsoleMessage) {
  const std::string manual = without_roff_escapes(read_file(source_folder() + "/man/quorlix.1"));
  ASSERT_FALSE(manual.empty());
  for (const ConsoleMessage& message : console_messages()) {
    SCOPED_TRACE(message.name);
    std::string text = as_seen(message.printed);
    if (!message.variable.empty()) text = as_seen(text.substr(0, text.find(message.variable)));
    EXPECT_NE(manual.find(text), std::string::npos) << "man/quorlix.1 lacks: " << text;
  }
}

}  // namespace
}  // namespace quorlix::test
