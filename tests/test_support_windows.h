#pragma once
// Test helpers that only Windows has (test_support_windows.cpp).

#include <string>
#include <string_view>

#include "test_support.h"

namespace quorlix::test {

// A path of the build machine's, which the build hands over in UTF-16 (QUORLIX_BINARY,
// QUORLIX_SOURCE_DIR ...): its bytes as the program would see them, the name itself kept
// beside them, so that the helpers here open and start it whatever the OEM code page holds.
std::string build_path(const wchar_t* typed);
// The Windows name that a test's `bytes` stand for: decoded from the OEM code page, but a
// kept name they begin with (a build path, the temporary folder) as the host gave it.
std::wstring wide_name(std::string_view bytes);

// Runs the built quorlix with `arguments` as the rest of its command line, exactly as
// given, so that the program's own splitting of it shows.
ProcessResult run_quorlix_command_line(const std::wstring& arguments,
                                       const ProcessOptions& options);

}  // namespace quorlix::test
