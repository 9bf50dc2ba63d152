#include "platform/windows_names.h"

#include <windows.h>

#include <climits>
#include <utility>
#include <vector>

namespace quorlix::platform {

namespace {

// CreateDirectoryW's limit, the lowest of the classic ones.
constexpr std::size_t kClassicPathLimit = MAX_PATH - 12;

struct RememberedName {
  std::string bytes;
  std::wstring name;
};

// Filled while the run is set up, before anything is opened.
std::vector<RememberedName>& remembered_names() {
  static std::vector<RememberedName> names;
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

std::string remember_wide_name(std::wstring name) {
  std::string bytes = oem_from_wide(name);
  // Only a name that the OEM bytes do not give back needs remembering.
  if (bytes.empty() || wide_from_oem(bytes) == name) return bytes;
  for (const RememberedName& remembered : remembered_names()) {
    if (remembered.name == name) return bytes;
  }
  remembered_names().push_back({bytes, std::move(name)});
  return bytes;
}

std::wstring wide_path(std::string_view bytes) {
  const RememberedName* best = nullptr;
  for (const RememberedName& remembered : remembered_names()) {
    if (bytes.starts_with(remembered.bytes) &&
        (!best || remembered.bytes.size() > best->bytes.size())) {
      best = &remembered;
    }
  }
  if (!best) return wide_from_oem(bytes);
  return best->name + wide_from_oem(bytes.substr(best->bytes.size()));
}

std::wstring windows_path(std::string_view path) {
  return absolute_long_form(wide_path(path.substr(0, path.find('\0'))));
}

}  // namespace quorlix::platform
