#pragma once
// Process-wide settings the program needs before it does anything else.

namespace quorlix::platform {

// A closed console pipe must not end the run before the bulletins are written, and a
// file-size limit must show as a failed write, not kill the process: both signals are
// ignored so that the failing call reports an error instead. Temporary bulletin files
// are removed when the run is stopped.
void prepare_process();

}  // namespace quorlix::platform
