#pragma once
// The program's arguments, as the host hands them over.

#include <string>
#include <vector>

namespace quorlix::platform {

// The arguments after the program's own name, as bytes. On POSIX hosts they come as the
// shell split them. On Windows they are split from the line the process was started
// with by the DOS world's rule (app/dos_command_line.h) and encoded in the OEM code page,
// the code page of the DOS world, so that an exclusion ID typed with a code page 437
// letter compares with the record's bytes; a path among them is still opened as it was
// typed.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace quorlix::platform
