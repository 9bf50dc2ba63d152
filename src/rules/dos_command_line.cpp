#include "rules/dos_command_line.h"

namespace quorlix {

namespace {

bool is_separator(wchar_t c) { return c == L' ' || c == L'\t'; }

// Where the program's name ends: quotes only group in it, they escape nothing, since a
// Windows path holds backslashes but never a double quote.
std::size_t end_of_program_name(std::wstring_view line) {
  bool quoted = false;
  std::size_t at = 0;
  for (; at < line.size() && (quoted || !is_separator(line[at])); ++at) {
    if (line[at] == L'"') quoted = !quoted;
  }
  return at;
}

// The quoted argument whose opening quote is at `at`; moves `at` past its closing one.
std::wstring quoted_argument(std::wstring_view line, std::size_t& at) {
  std::wstring argument;
  for (++at; at < line.size() && line[at] != L'"'; ++at) {
    if (line[at] == L'\\' && at + 1 < line.size() &&
        (line[at + 1] == L'"' || line[at + 1] == L'\\')) {
      ++at;
    }
    argument.push_back(line[at]);
  }
  if (at < line.size()) ++at;
  return argument;
}

}  // namespace

std::vector<std::wstring> split_command_line(std::wstring_view line) {
  std::vector<std::wstring> arguments;
  std::size_t at = end_of_program_name(line);
  for (;;) {
    while (at < line.size() && is_separator(line[at])) ++at;
    if (at == line.size()) break;
    if (line[at] == L'"') {
      arguments.push_back(quoted_argument(line, at));
      continue;
    }
    const std::size_t start = at;
    while (at < line.size() && !is_separator(line[at])) ++at;
    arguments.emplace_back(line.substr(start, at - start));
  }
  return arguments;
}

}  // namespace quorlix
