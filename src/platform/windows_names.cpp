#include "platform/windows_names.h"

#include <windows.h>

#include <climits>
#include <cwchar>
#include <utility>
#include <vector>

#include "rules/dos_command_line.h"

namespace quorlix::platform {

namespace {

// CreateDirectoryW's limit, the lowest of the classic ones.
constexpr std::size_t kClassicPathLimit = MAX_PATH - 12;

// Where a wide name comes in from: the command line as the process was started, and the
// program's own environment variables (QUORLIX_HISTORY, QUORLIX_DRIVE_<letter>). Both are
// the system's, unchanged since the process started, so they are asked again each time
// rather than kept.
std::vector<std::wstring> names_given() {
  std::vector<std::wstring> names;
  const wchar_t* line = ::GetCommandLineW();
  for (std::wstring& argument : split_command_line(line != nullptr ? line : L"")) {
    names.push_back(std::move(argument));
  }
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return names;
  constexpr std::wstring_view kOwnVariables = L"QUORLIX_";
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view variable = entry;
    const std::size_t equals = variable.find(L'=', 1);
    if (variable.starts_with(kOwnVariables) && equals != std::wstring_view::npos) {
      names.emplace_back(variable.substr(equals + 1));
    }
  }
  ::FreeEnvironmentStringsW(block);
  return names;
}

std::wstring absolute_long_form(const std::wstring& path) {
  if (path.size() < kClassicPathLimit || path.starts_with(L"\\\\?\\")) return path;
  const std::wstring full = full_path(path);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

std::wstring wide_from_oem(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, text.data(), length);
  return text;
}

std::string oem_from_wide(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  // No best fit: a character without an OEM byte becomes '?', never a look-alike such as
  // a plain quote for a typographic one, which could change what a path means.
  const int length = ::WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), size,
                                           nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), size, bytes.data(), length,
                        nullptr, nullptr);
  return bytes;
}

std::wstring full_path(const std::wstring& path) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

std::optional<std::wstring> environment_value(const std::wstring& name) {
  // A variable set to nothing also reads as length 0, but leaves no error.
  ::SetLastError(ERROR_SUCCESS);
  const DWORD needed = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (needed == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name.c_str(), value.data(), needed);
  value.resize(length < needed ? length : 0);
  return value;
}

std::wstring wide_path(std::string_view bytes) {
  // Only a name that its OEM bytes do not give back needs its wide form; the longest one
  // that the bytes begin with wins.
  std::wstring best;
  std::size_t best_size = 0;
  for (std::wstring& name : names_given()) {
    const std::string oem = oem_from_wide(name);
    if (oem.size() > best_size && bytes.starts_with(oem) && wide_from_oem(oem) != name) {
      best = std::move(name);
      best_size = oem.size();
    }
  }
  if (best_size == 0) return wide_from_oem(bytes);
  return best + wide_from_oem(bytes.substr(best_size));
}

std::wstring windows_path(std::string_view path) {
  return absolute_long_form(wide_path(path.substr(0, path.find('\0'))));
}

}  // namespace quorlix::platform
