#include <windows.h>

#include "app/dos_command_line.h"
#include "platform/command_line.h"
#include "platform/windows_names.h"

namespace quorlix::platform {

std::vector<std::string> program_arguments(int /*argc*/, char** /*argv*/) {
  // The C runtime's argv was split by its own rules and encoded in the ANSI code page;
  // the line as it was given is split again here.
  const wchar_t* line = ::GetCommandLineW();
  std::vector<std::string> arguments;
  for (std::wstring& typed : split_command_line(line ? line : L"")) {
    arguments.push_back(keep_typed(std::move(typed)));
  }
  return arguments;
}

}  // namespace quorlix::platform
