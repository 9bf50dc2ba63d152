#include <windows.h>

#include "platform/process.h"
#include "platform/replacement_file.h"
#include "platform/windows_calls.h"
#include "platform/windows_names.h"
#include "rules/dos_command_line.h"

namespace quorlix::platform {

void prepare_process() {
  // Run unattended by the Task Scheduler, the program must never wait for a dialog: a DOS
  // path on an empty floppy drive fails its open instead of asking for a disk, and a
  // crash ends the process instead of showing its report box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
  remove_temporary_files_on_termination();
}

void pause_for(std::chrono::milliseconds duration) {
  windows_calls().sleep(static_cast<DWORD>(duration.count()));
}

std::vector<std::string> program_arguments(int /*argc*/, char** /*argv*/) {
  // The C runtime's argv was split by its own rules and encoded in the ANSI code page;
  // the line as it was given is split again here.
  const wchar_t* line = ::GetCommandLineW();
  std::vector<std::string> arguments;
  for (std::wstring& typed : split_command_line(line ? line : L"")) {
    arguments.push_back(oem_from_wide(typed));
  }
  return arguments;
}

}  // namespace quorlix::platform
