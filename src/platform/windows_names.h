#pragma once
// Between the program's bytes and the UTF-16 names of Windows (Windows builds only).
//
// Above the platform layer every path and argument is bytes, and bytes from the DOS world
// (the configuration's paths, the records, the arguments once split) are in the OEM code
// page. A character typed on the command line or set in a drive variable may have no OEM
// byte, though, and would come back as '?'. So a path that begins with the OEM bytes of an
// argument or of one of the program's variables is opened by what was typed or set: the
// configuration path as given, and a drive folder wherever it lies.

#include <optional>
#include <string>
#include <string_view>

namespace quorlix::platform {

std::wstring wide_from_oem(std::string_view bytes);
std::string oem_from_wide(std::wstring_view text);

// `path` made absolute, as GetFullPathNameW gives it; `path` itself when that fails.
std::wstring full_path(const std::wstring& path);

// The value of the environment variable `name` as set; nothing when it is unset.
std::optional<std::wstring> environment_value(const std::wstring& name);

// The name that `bytes` stand for: the longest argument or value of a QUORLIX_ variable
// whose OEM bytes they begin with and lose a character of, and the rest decoded from the
// OEM code page.
std::wstring wide_path(std::string_view bytes);

// The Windows name of the file that `path` names: its wide_path() up to the first NUL, as
// the C library would see it. A name too long for the classic limit of 260 characters is
// made absolute in the \\?\ form, which has no such limit.
std::wstring windows_path(std::string_view path);

}  // namespace quorlix::platform
