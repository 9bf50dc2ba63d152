#include <windows.h>

#include "platform/process.h"
#include "platform/replacement_file.h"
#include "platform/wait_budget.h"
#include "platform/windows_calls.h"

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

}  // namespace quorlix::platform
