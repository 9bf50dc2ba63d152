#pragma once
// Process-wide settings the program needs before it does anything else.

namespace quorlix::platform {

// Nothing the OS does on its own may end or hold up the run; a failing call reports an
// error instead. A closed console pipe must not end the run before the bulletins are
// written, and a file-size limit must show as a failed write (POSIX hosts ignore SIGPIPE
// and SIGXFSZ); an unattended run must never wait for a dialog box (Windows). Temporary
// bulletin files are removed when the run is stopped.
void prepare_process();

}  // namespace quorlix::platform
