// The Windows calls behind the replacement of a file (platform/replacement_file_host.h).
//
// A link is never followed here: the new file takes the link's name. Wine shows a Unix
// symbolic link as the file it points to, though, and an open or a deletion by name goes
// through to that file; so where a file is written or deleted through a handle, the
// handle is first checked to be the folder's own entry.

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/replacement_file.h"
#include "platform/replacement_file_host.h"
#include "platform/windows_names.h"

namespace quorlix::platform::replacement_host {

namespace {

// What a replaced bulletin keeps of the old one's attributes; read-only is refused
// before, and the rest belong to the file system.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The one temporary file in progress, for the console control handler, which runs on a
// thread of its own while the main thread may be writing.
std::array<wchar_t, 32768> pending_temporary{};
std::atomic<bool> pending_set{false};

BOOL WINAPI remove_pending(DWORD /*event*/) {
  // The temporary file was opened with delete sharing, so it goes even while the main
  // thread still writes it: deleted for good when the process's handles close.
  if (pending_set) (void)::DeleteFileW(pending_temporary.data());
  return FALSE;  // the default handler ends the process, as it would have
}

HANDLE handle_of(File file) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the value holds a HANDLE on Windows
  return reinterpret_cast<HANDLE>(file);
}

File file_of(HANDLE handle) { return reinterpret_cast<File>(handle); }

SystemError code_of(DWORD code) { return SystemError{static_cast<std::uint32_t>(code)}; }

ReplacementError failure(ReplacementError::Reason reason, SystemError error, std::string path) {
  return ReplacementError{reason, error, std::move(path)};
}

// Marks the open `file` for deletion when its last handle closes, or takes the mark
// back. A run that is killed while the mark stands leaves nothing behind.
bool set_delete_on_close(HANDLE file, bool delete_it) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = delete_it ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

std::wstring final_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

// Whether `file`, opened as the entry `name` of the folder `prefix`, is that entry itself
// rather than a file that a link there leads to.
bool is_entry_itself(HANDLE file, const std::string& prefix, const std::string& name) {
  const HANDLE folder =
      ::CreateFileW(windows_path(prefix.empty() ? "." : prefix).c_str(), FILE_READ_ATTRIBUTES,
                    kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  std::wstring expected = final_path(folder);
  ::CloseHandle(folder);
  if (expected.empty()) return false;
  if (expected.back() != L'\\') expected += L'\\';
  expected += wide_from_oem(name);
  const std::wstring found = final_path(file);
  return !found.empty() &&
         ::CompareStringOrdinal(found.c_str(), static_cast<int>(found.size()), expected.c_str(),
                                static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL;
}

// The finished file takes the old bulletin's attributes, or the normal one for a new
// bulletin, rather than the hidden one it was written under.
bool set_final_attributes(HANDLE file, const std::wstring& target) {
  const DWORD old_attributes = ::GetFileAttributesW(target.c_str());
  DWORD attributes =
      old_attributes == INVALID_FILE_ATTRIBUTES ? 0 : old_attributes & kKeptAttributes;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  FILE_BASIC_INFO info{};  // times of zero stay as they are
  info.FileAttributes = attributes;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != 0;
}

// The finished file takes the old bulletin's access list, as an operator set it, rather
// than the one it inherited from the folder. Nothing to do for a new bulletin.
bool set_final_security(HANDLE file, const std::wstring& target) {
  PACL access_list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read =
      ::GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &access_list, nullptr, &descriptor);
  if (read == ERROR_FILE_NOT_FOUND || read == ERROR_PATH_NOT_FOUND) return true;
  if (read != ERROR_SUCCESS) return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  if (::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    what |= (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                               : UNPROTECTED_DACL_SECURITY_INFORMATION;
  }
  const DWORD written =
      ::SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, access_list, nullptr);
  ::LocalFree(descriptor);
  return written == ERROR_SUCCESS;
}

bool is_busy(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:  // also a file whose deletion waits for its last handle
    case ERROR_USER_MAPPED_FILE:
      return true;
    default:
      return false;
  }
}

std::uint64_t ticks_of(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::string registry_text(HKEY root, const wchar_t* key, const wchar_t* value) {
  HKEY opened = nullptr;
  // The 64-bit view, where the value lives, whichever build reads it.
  if (::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS) {
    return {};
  }
  std::array<wchar_t, 256> text{};
  DWORD size = sizeof text - sizeof text[0];  // room for the NUL it may lack
  DWORD type = 0;
  const LSTATUS read = ::RegQueryValueExW(opened, value, nullptr, &type,
                                          reinterpret_cast<BYTE*>(text.data()), &size);
  ::RegCloseKey(opened);
  if (read != ERROR_SUCCESS || type != REG_SZ) return {};
  return oem_from_wide(text.data());
}

}  // namespace

std::optional<std::string> resolve_target(const std::string& path, ReplacementError& /*error*/) {
  return path;
}

bool inspect_target(const std::string& target, Existing& existing, ReplacementError& error) {
  const std::wstring wide = windows_path(target);
  // Wine answers here without opening what stands there, and refuses a FIFO, a socket or
  // a device, so none of those is ever opened.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;
    error = failure(ReplacementError::Reason::System, code_of(code), target);
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = failure(ReplacementError::Reason::NotRegularFile, {}, target);
    return false;
  }
  // The attribute is checked itself: an administrator's open for writing ignores it on
  // some hosts, and a plain DOS open would not.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    error = failure(ReplacementError::Reason::System, code_of(ERROR_ACCESS_DENIED), target);
    return false;
  }
  existing.kind = Existing::Kind::RegularFile;
  const HANDLE probe = ::CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED) {
      error = failure(ReplacementError::Reason::System, code_of(code), target);
      return false;
    }
    // A caller holding the bulletin makes this fail with a sharing violation: the file is
    // there and is waited for at commit().
    existing.open_error = code_of(code);
    return true;
  }
  if (::GetFileType(probe) != FILE_TYPE_DISK) {
    ::CloseHandle(probe);
    error = failure(ReplacementError::Reason::NotRegularFile, {}, target);
    return false;
  }
  existing.file = file_of(probe);
  return true;
}

File create_unnamed_temporary(const std::string& /*prefix*/) { return kNoFile; }

Creation create_temporary(const std::string& path, File& file, bool& goes_with_handle,
                          SystemError& error) {
  goes_with_handle = true;
  const std::wstring wide = windows_path(path);
  const HANDLE created =
      ::CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                    FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    error = code_of(code);
    return code == ERROR_FILE_EXISTS ? Creation::NameTaken : Creation::Failed;
  }
  if (!set_delete_on_close(created, true)) {
    error = code_of(::GetLastError());
    ::CloseHandle(created);
    (void)::DeleteFileW(wide.c_str());
    return Creation::Failed;
  }
  file = file_of(created);
  return Creation::Made;
}

bool refused_for_permission(SystemError error) { return error == code_of(ERROR_ACCESS_DENIED); }

bool begin_in_place(const std::string& target, Existing& existing, ReplacementError& error) {
  if (existing.file == kNoFile) {
    error = failure(ReplacementError::Reason::System, existing.open_error, target);
    return false;
  }
  const HANDLE file = handle_of(existing.file);
  const std::string prefix = folder_prefix(target);
  if (!is_entry_itself(file, prefix, target.substr(prefix.size()))) {
    error = failure(ReplacementError::Reason::LinkNotFollowed, {}, target);
    return false;
  }
  if (!::SetEndOfFile(file)) {
    error = failure(ReplacementError::Reason::System, code_of(::GetLastError()), target);
    return false;
  }
  return true;
}

// The attributes and the access list are given at keep_temporary(): the file stays hidden
// while it is written.
void carry_metadata(File /*file*/, const Existing& /*existing*/) {}

bool write_all(File file, std::string_view bytes, SystemError& error) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    DWORD written = 0;
    if (!::WriteFile(handle_of(file), bytes.data(), chunk, &written, nullptr) || written == 0) {
      error = code_of(::GetLastError());
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// Windows has no call that starts a file's write-back without waiting for it.
void start_write_back(File /*file*/, std::uint64_t /*offset*/, std::uint64_t /*size*/) {}

bool sync(File file, SystemError& error) {
  if (::FlushFileBuffers(handle_of(file))) return true;
  error = code_of(::GetLastError());
  return false;
}

bool keep_temporary(File& file, const std::string& target, std::string& /*temporary_path*/,
                    bool& kept, SystemError& error) {
  const std::wstring wide = full_path(windows_path(target));
  const HANDLE handle = handle_of(file);
  // All of this before the rename: what callers see under the name is final at once.
  // An access list that cannot be carried over does not stop the run: the bulletin then
  // has the folder's, as a new one would.
  if (!set_final_attributes(handle, wide)) {
    error = code_of(::GetLastError());
    return false;
  }
  (void)set_final_security(handle, wide);
  // From here to the rename a killed run leaves the file named, for a later run to sweep.
  if (!set_delete_on_close(handle, false)) {
    error = code_of(::GetLastError());
    return false;
  }
  kept = true;
  return true;
}

bool close_file(File file, SystemError& error) {
  if (::CloseHandle(handle_of(file))) return true;
  error = code_of(::GetLastError());
  return false;
}

bool rename_over(const std::string& temporary_path, const std::string& target, SystemError& error) {
  const std::wstring from = full_path(windows_path(temporary_path));
  const std::wstring to = full_path(windows_path(target));
  // A caller reading the old bulletin through the BBS closes it within seconds; the
  // wait for it draws on the run's budget, so a job never hangs on one that never lets go.
  DWORD last_error = ERROR_SUCCESS;
  const Attempt result = run_wait_budget().retry_while_busy([&] {
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Attempt::Done;
    }
    last_error = ::GetLastError();
    return is_busy(last_error) ? Attempt::Busy : Attempt::Failed;
  });
  if (result == Attempt::Done) return true;
  error = code_of(last_error);
  return false;
}

void remove_file(const std::string& path) { (void)::DeleteFileW(windows_path(path).c_str()); }

std::uint64_t process_id() { return ::GetCurrentProcessId(); }

std::string process_space_identity() {
  // The machine's own GUID, made at installation (wine makes one for every prefix, and
  // every prefix has a wine server of its own, which gives out its process numbers),
  // with the computer's name for copies of one installation.
  const std::string machine =
      registry_text(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid");
  if (machine.empty()) return {};
  std::array<wchar_t, 256> computer{};
  auto size = static_cast<DWORD>(computer.size());
  if (!::GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, computer.data(), &size)) {
    size = 0;
  }
  return machine + "\n" + oem_from_wide(std::wstring_view(computer.data(), size));
}

bool process_running(std::uint64_t process_id) {
  if (process_id > 0xFFFFFFFFU) return false;
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process_id));
  if (process == nullptr) {
    // A process that exists but may not be opened is running all the same.
    return ::GetLastError() == ERROR_ACCESS_DENIED;
  }
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

void set_pending(const std::string& path) {
  const std::wstring wide = windows_path(path);
  pending_set = false;
  if (wide.size() >= pending_temporary.size()) return;
  wide.copy(pending_temporary.data(), wide.size());
  pending_temporary[wide.size()] = L'\0';
  pending_set = true;
}

void clear_pending() { pending_set = false; }

std::vector<FolderEntry> list_folder(const std::string& prefix, std::string_view name_start) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW entry{};
  const HANDLE search =
      ::FindFirstFileW(windows_path(prefix + std::string(name_start) + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return entries;
  FILETIME now_time{};
  ::GetSystemTimeAsFileTime(&now_time);
  const std::uint64_t now = ticks_of(now_time);
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    const std::uint64_t written = ticks_of(entry.ftLastWriteTime);
    entries.push_back(
        {oem_from_wide(entry.cFileName),
         std::chrono::seconds{
             now > written ? static_cast<std::int64_t>((now - written) / 10'000'000) : 0}});
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return entries;
}

void remove_plain_file(const std::string& prefix, const std::string& name) {
  // Deleted through a handle checked to be the entry itself: under wine a deletion by
  // name goes through a Unix link to the file it points to.
  const HANDLE file =
      ::CreateFileW(windows_path(prefix + name).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // Hidden is no obstacle; a read-only one was made so by someone else and stays.
  const bool plain =
      ::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) == 0 &&
      ::GetFileType(file) == FILE_TYPE_DISK && is_entry_itself(file, prefix, name);
  if (plain) (void)set_delete_on_close(file, true);
  ::CloseHandle(file);
}

}  // namespace quorlix::platform::replacement_host

namespace quorlix::platform {

void remove_temporary_files_on_termination() {
  (void)::SetConsoleCtrlHandler(replacement_host::remove_pending, TRUE);
}

}  // namespace quorlix::platform
