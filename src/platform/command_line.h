#pragma once
// The program's arguments.
//
// The command line follows the DOS world's rule: arguments are split at spaces and tabs,
// and an argument that begins with a double quote runs to the next double quote, inside
// which \" stands for a double quote and \\ for a backslash. Everywhere else a backslash
// is an ordinary byte, as it must be in a DOS path. On POSIX hosts the shell has split
// the line already and the arguments are taken as they come. A Windows program receives
// one string and splits it itself, and the C runtime's splitting differs from this rule
// (it treats backslashes before a quote specially even outside quotes), so the Windows
// build splits the string with split_command_line() instead.

#include <string>
#include <string_view>
#include <vector>

namespace quorlix::platform {

// Splits `line`, a whole command line with the program's own name first, and returns the
// arguments after that name. The name itself runs to the first space or tab outside
// double quotes, so a quoted path with spaces ("C:\Program Files\quorlix.exe") is skipped
// whole. A closing quote ends its argument, and what follows it starts the next one; a
// quote that is never closed runs to the end of the line.
std::vector<std::wstring> split_command_line(std::wstring_view line);

// The arguments after the program's own name, as bytes. On Windows they are split from
// the line the process was started with and encoded in the OEM code page, the code page
// of the DOS world, so that an exclusion ID typed with a code page 437 letter compares
// with the record's bytes; a path among them is still opened as it was typed.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace quorlix::platform
