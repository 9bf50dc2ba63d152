#pragma once
// The process: the settings it needs before it does anything else, its arguments, and
// its pauses while another program keeps a file busy.

#include <chrono>
#include <string>
#include <vector>

namespace quorlix::platform {

// Nothing the OS does on its own may end or hold up the run; a failing call reports an
// error instead. A closed console pipe must not end the run before the bulletins are
// written, and a file-size limit must show as a failed write (POSIX hosts ignore SIGPIPE
// and SIGXFSZ); an unattended run must never wait for a dialog box (Windows). Temporary
// bulletin files are removed when the run is stopped.
void prepare_process();

// The arguments after the program's own name, as bytes. On POSIX hosts they come as the
// shell split them. On Windows they are split from the line the process was started
// with by the DOS world's rule (rules/dos_command_line.h) and encoded in the OEM code page,
// the code page of the DOS world, so that an exclusion ID typed with a code page 437
// letter compares with the record's bytes; a path among them is still opened as it was
// typed.
std::vector<std::string> program_arguments(int argc, char** argv);

// Pauses the calling thread for `duration`. Only Windows ever waits: there a byte-range
// lock stops a read, and an open handle without delete sharing a rename over the file;
// POSIX locks stop neither.
void pause_for(std::chrono::milliseconds duration);

}  // namespace quorlix::platform
