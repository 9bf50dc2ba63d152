#include "platform/command_line.h"

namespace quorlix::platform {

namespace {

bool is_separator(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> split_command_line(std::wstring_view line) {
  std::size_t at = 0;
  // The program's name: quotes only group, they escape nothing, since a Windows path
  // holds backslashes but never a double quote.
  bool quoted = false;
  for (; at < line.size() && (quoted || !is_separator(line[at])); ++at) {
    if (line[at] == L'"') quoted = !quoted;
  }

  std::vector<std::wstring> arguments;
  for (;;) {
    while (at < line.size() && is_separator(line[at])) ++at;
    if (at == line.size()) break;
    std::wstring& argument = arguments.emplace_back();
    if (line[at] != L'"') {
      for (; at < line.size() && !is_separator(line[at]); ++at) argument.push_back(line[at]);
      continue;
    }
    for (++at; at < line.size() && line[at] != L'"'; ++at) {
      if (line[at] == L'\\' && at + 1 < line.size() &&
          (line[at + 1] == L'"' || line[at + 1] == L'\\')) {
        ++at;
      }
      argument.push_back(line[at]);
    }
    if (at < line.size()) ++at;  // the closing quote
  }
  return arguments;
}

}  // namespace quorlix::platform
