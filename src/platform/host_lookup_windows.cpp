/*
 * Asks Windows through its UTF-16 calls and returns the answers as OEM bytes; names passed in are
 * widened first. A failed call gives nothing rather than an empty result.
 */
#include <windows.h>

#include <string_view>

#include "platform/host_lookup.h"
#include "platform/windows_names.h"

namespace quorlix::platform {

// Read as UTF-16; a drive folder whose path has characters without an OEM byte still
// opens (platform/windows_names.h).
std::optional<std::string> environment_variable(const std::string& name) {
  const std::optional<std::wstring> value = environment_value(wide_from_oem(name));
  if (!value) return std::nullopt;
  return oem_from_wide(*value);
}

std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder,
                                                           SystemError* error) {
  std::wstring pattern = windows_path(folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  const HANDLE listing = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) {
    if (error != nullptr) *error = last_system_error();
    return std::nullopt;
  }
  std::vector<std::string> names;
  // The opening call has already filled the entry, so it is used before the next is fetched.
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(oem_from_wide(name));
  } while (::FindNextFileW(listing, &entry));
  ::FindClose(listing);
  return names;
}

std::optional<std::string> current_folder() {
  const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return std::nullopt;
  std::wstring folder(length, L'\0');
  const DWORD written = ::GetCurrentDirectoryW(length, folder.data());
  // The first length counts the closing NUL and this one does not: 7, then 6, for C:\DOS. A count
  // not below the first means the folder changed to a longer one in between.
  if (written == 0 || written >= length) return std::nullopt;
  folder.resize(written);
  return oem_from_wide(folder);
}

bool is_absolute_path(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  // C:\X passes, but C:X depends on that drive's current folder.
  return path.size() >= 3 && path[1] == ':' && separator(path[2]);
}

}  // namespace quorlix::platform
