/*
 * Captures the calling thread's last Windows error and turns such a code into OEM text, or into
 * its bare number when the lookup fails.
 */
#include <windows.h>

#include <string>

#include "platform/system_error.h"
#include "platform/windows_names.h"

namespace quorlix::platform {

SystemError last_system_error() {
  return SystemError{static_cast<std::uint32_t>(::GetLastError())};
}

std::string describe(SystemError error) {
  wchar_t* text = nullptr;
  // ALLOCATE_BUFFER makes the system allocate the text and store its address through the cast
  // pointer, hence the LocalFree() below; IGNORE_INSERTS leaves placeholders such as %1
  // unexpanded, as no arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error.code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "error " + std::to_string(error.code);
  std::wstring words(text, length);
  ::LocalFree(text);
  // The system's text ends in a full stop and a line end.
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                            words.back() == L' ' || words.back() == L'.')) {
    words.pop_back();
  }
  return oem_from_wide(words);
}

}  // namespace quorlix::platform
