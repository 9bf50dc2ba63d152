#pragma once
// The DOS world's rule for splitting a command line into arguments.
//
// Arguments are split at spaces and tabs, and an argument that begins with a double quote
// runs to the next double quote, inside which \" stands for a double quote and \\ for a
// backslash. Everywhere else a backslash is an ordinary byte, as it must be in a DOS
// path. A Windows program receives its command line as one string, and the C runtime's
// splitting of it differs from this rule (it treats backslashes before a quote specially
// even outside quotes), so the Windows build splits the string with this instead. On
// POSIX hosts the shell has split the line already.

#include <string>
#include <string_view>
#include <vector>

namespace quorlix {

// Splits `line`, a whole command line with the program's own name first, and returns the
// arguments after that name. The name itself runs to the first space or tab outside
// double quotes, so a quoted path with spaces ("C:\Program Files\quorlix.exe") is skipped
// whole. A closing quote ends its argument, and what follows it starts the next one; a
// quote that is never closed runs to the end of the line.
std::vector<std::wstring> split_command_line(std::wstring_view line);

}  // namespace quorlix
