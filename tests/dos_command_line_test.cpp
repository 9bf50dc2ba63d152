// Splitting a Windows command line by the DOS world's rule, which differs from the C
// runtime's wherever backslashes meet quotes.

#include "rules/dos_command_line.h"

#include <string>
#include <vector>

#include "test_support.h"

namespace quorlix::test {
namespace {

// Flattens the list for a failure message. The brackets keep argument borders and empty arguments
// visible: KWIX.DAT followed by an empty argument gives [KWIX.DAT][], while an empty list gives no
// text at all.
std::string shown(const std::vector<std::wstring>& arguments) {
  std::string text;
  for (const std::wstring& argument : arguments) {
    text += '[';
    for (const wchar_t c : argument) {
      // Codes from 0x80 up print as a question mark, so été shows as [?t?] and two different
      // letters can look the same in the message.
      text += c < 0x80 ? static_cast<char>(c) : '?';
    }
    text += ']';
  }
  return text;
}

TEST(CommandLineTest, SplitsAtSpacesAndTabsWithQuotedArguments) {
  struct Case {
    const char* name;
    // The whole line, program name included.
    std::wstring line;
    // The name is left out here, so an empty line and a line holding just the name both expect an
    // empty list.
    std::vector<std::wstring> arguments;
  };
  // Inside a quoted argument a backslash is dropped only before a quote or another backslash. In
  // "a\nb\\\c" the \n stays, the next two backslashes become one and \c stays, giving a\nb\\c.
  // Outside quotes both characters are kept.
  const Case cases[] = {
      {"plain", L"quorlix KWIX.DAT 20 ADLT", {L"KWIX.DAT", L"20", L"ADLT"}},
      {"no arguments", L"quorlix", {}},
      {"empty line", L"", {}},
      {"trailing blanks", L"quorlix KWIX.DAT \t ", {L"KWIX.DAT"}},
      {"tabs and runs of blanks", L"quorlix\tKWIX.DAT \t\t 20", {L"KWIX.DAT", L"20"}},
      {"program name quoted with spaces",
       L"\"C:\\Program Files\\Quorlix\\quorlix.exe\" KWIX.DAT 20",
       {L"KWIX.DAT", L"20"}},
      {"program name quoted in the middle",
       L"C:\\\"Program Files\"\\quorlix.exe KWIX.DAT",
       {L"KWIX.DAT"}},
      {"program name quoted up to the end", L"\"C:\\quorlix.exe KWIX.DAT 20", {}},
      {"line starting with a blank: the name is empty", L" KWIX.DAT 20", {L"KWIX.DAT", L"20"}},
      {"backslashes outside quotes are bytes",
       L"quorlix C:\\BBS\\KWIX.DAT \\\\server\\bbs\\ a\\\\\\b",
       {L"C:\\BBS\\KWIX.DAT", L"\\\\server\\bbs\\", L"a\\\\\\b"}},
      // The C runtime would give a"b here.
      {"backslash and quote outside quotes", L"quorlix a\\\"b", {L"a\\\"b"}},
      {"quoted argument with spaces",
       L"quorlix \"C:\\My BBS\\KWIX.DAT\" 20",
       {L"C:\\My BBS\\KWIX.DAT", L"20"}},
      {"escaped quotes", L"quorlix \"say \\\"hi\\\"\" x", {L"say \"hi\"", L"x"}},
      {"escaped backslashes", L"quorlix \"a\\\\b\" \"C:\\\\\"", {L"a\\b", L"C:\\"}},
      {"other escapes stay", L"quorlix \"a\\nb\\\\\\c\"", {L"a\\nb\\\\c"}},
      // A folder's trailing backslash escapes the closing quote: the rest of the line
      // is one argument.
      {"trailing backslash before the quote", L"quorlix \"C:\\BBS\\\" 20", {L"C:\\BBS\" 20"}},
      {"empty quoted arguments",
       L"quorlix KWIX.DAT 20 \"\" AB \"\"",
       {L"KWIX.DAT", L"20", L"", L"AB", L""}},
      {"unterminated quote", L"quorlix \"KWIX DAT", {L"KWIX DAT"}},
      {"unterminated quote after an escape", L"quorlix \"ab\\\"", {L"ab\""}},
      {"closing quote ends the argument",
       L"quorlix \"ab\"cd \"e\"\"f\"",
       {L"ab", L"cd", L"e", L"f"}},
      {"quote inside an unquoted argument", L"quorlix ab\"cd ef\"", {L"ab\"cd", L"ef\""}},
      {"letters beyond ASCII",
       L"quorlix \u00e9t\u00e9 \"\u0141\u00f3d\u017a\"",
       {L"\u00e9t\u00e9", L"\u0141\u00f3d\u017a"}},
  };
  for (const Case& c : cases) {
    // The rows share one expectation, so this name tells which of them failed.
    SCOPED_TRACE(c.name);
    const std::vector<std::wstring> arguments = split_command_line(c.line);
    // The wide strings themselves are compared, so letters that look alike in the message still
    // count as different. A mismatch does not stop the remaining rows.
    EXPECT_EQ(arguments, c.arguments) << "got " << shown(arguments);
  }
}

}  // namespace
}  // namespace quorlix::test
