#pragma once
// Test helpers that only Windows has (test_support_windows.cpp).

#include <string>

#include "test_support.h"

namespace quorlix::test {

// A path of the build machine's, which the build hands over in UTF-16 (QUORLIX_BINARY,
// QUORLIX_SOURCE_DIR ...): its bytes as the program would see them, the name itself
// remembered beside them (platform::remember_wide_name), so that platform::wide_path gives
// it back whatever the OEM code page holds.
std::string build_path(const wchar_t* typed);

// Runs the built quorlix with `arguments` as the rest of its command line, exactly as
// given, so that the program's own splitting of it shows.
ProcessResult run_quorlix_command_line(const std::wstring& arguments,
                                       const ProcessOptions& options);

}  // namespace quorlix::test
