// The Windows calls behind the replacement of a file (platform/replacement_file_host.h).
//
// A link is never followed here: the new file takes the link's name. Wine shows a Unix
// symbolic link as the file it points to, though, and an open or a deletion by name goes
// through to that file; so where a file is written in place or removed, it is done
// through a handle first checked to be the folder's own entry.

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/replacement_file.h"
#include "platform/replacement_file_host.h"
#include "platform/windows_calls.h"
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
  // The temporary file is open with delete sharing, so it goes even while the main thread
  // still writes it: for good when the process's handles close.
  if (pending_set) (void)windows_calls().delete_file(pending_temporary.data());
  return FALSE;  // the default handler ends the process, as it would have
}

HANDLE handle_of(File file) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the value holds a HANDLE on Windows
  return reinterpret_cast<HANDLE>(file);
}

File file_of(HANDLE handle) { return reinterpret_cast<File>(handle); }

SystemError code_of(DWORD code) { return SystemError{static_cast<std::uint32_t>(code)}; }

ReplacementError failure(ReplacementError::Reason reason, SystemError error, std::string path) {
  return ReplacementError{reason, error, std::move(path), {}};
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
  return windows_calls().set_file_information(file, FileBasicInfo, &info, sizeof info) != 0;
}

// The finished file takes the old bulletin's access list, as an operator set it, rather
// than the one it inherited from the folder: ERROR_SUCCESS, or why it could not. Nothing
// to do for a new bulletin.
DWORD set_final_security(HANDLE file, const std::wstring& target) {
  PACL access_list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read =
      ::GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &access_list, nullptr, &descriptor);
  if (read == ERROR_FILE_NOT_FOUND || read == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
  if (read != ERROR_SUCCESS) return read;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  if (::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    what |= (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                               : UNPROTECTED_DACL_SECURITY_INFORMATION;
  }
  const DWORD written = windows_calls().set_security_info(file, SE_FILE_OBJECT, what, nullptr,
                                                          nullptr, access_list, nullptr);
  ::LocalFree(descriptor);
  return written;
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

}  // namespace

bool find_target(const std::string& path, std::string& target, Existing& existing,
                 ReplacementError& error) {
  target = path;
  const std::wstring wide = windows_path(path);
  // Wine answers here without opening what stands there, and refuses a FIFO, a socket or
  // a device, so none of those is ever opened.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;
    error = failure(ReplacementError::Reason::System, code_of(code), path);
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = failure(ReplacementError::Reason::NotRegularFile, {}, path);
    return false;
  }
  // The attribute is checked itself: an administrator's open for writing ignores it on
  // some hosts, and a plain DOS open would not.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    error = failure(ReplacementError::Reason::System, code_of(ERROR_ACCESS_DENIED), path);
    return false;
  }
  existing.kind = Existing::Kind::RegularFile;
  const HANDLE probe = windows_calls().create_file(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A caller holding the bulletin makes this fail with a sharing violation: the file is
    // there and is waited for at the rename.
    if (code == ERROR_SHARING_VIOLATION) return true;
    error = failure(ReplacementError::Reason::System, code_of(code), path);
    return false;
  }
  const bool disk = ::GetFileType(probe) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION information{};
  if (disk && ::GetFileInformationByHandle(probe, &information)) {
    existing.links = information.nNumberOfLinks;
  }
  windows_calls().close_handle(probe);
  if (!disk) {
    error = failure(ReplacementError::Reason::NotRegularFile, {}, path);
    return false;
  }
  return true;
}

Creation create_temporary(const std::string& path, const Existing& /*existing*/, File& file,
                          SystemError& error) {
  // Hidden while it is written; delete sharing lets the console handler remove it.
  const HANDLE created = windows_calls().create_file(
      windows_path(path).c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, FILE_SHARE_DELETE,
      nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    error = code_of(code);
    return code == ERROR_FILE_EXISTS ? Creation::NameTaken : Creation::Failed;
  }
  file = file_of(created);
  return Creation::Made;
}

bool refused_for_permission(SystemError error) { return error == code_of(ERROR_ACCESS_DENIED); }

bool open_in_place(const std::string& target, const Existing& /*existing*/, File& file,
                   ReplacementError& error) {
  const HANDLE opened =
      windows_calls().create_file(windows_path(target).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    error = failure(ReplacementError::Reason::System, code_of(::GetLastError()), target);
    return false;
  }
  const std::string prefix = folder_prefix(target);
  if (!is_entry_itself(opened, prefix, target.substr(prefix.size()))) {
    windows_calls().close_handle(opened);
    // A link that wine followed: never written through.
    error = failure(ReplacementError::Reason::System, code_of(ERROR_CANT_RESOLVE_FILENAME), target);
    return false;
  }
  if (!windows_calls().set_end_of_file(opened)) {
    error = failure(ReplacementError::Reason::System, code_of(::GetLastError()), target);
    windows_calls().close_handle(opened);
    return false;
  }
  file = file_of(opened);
  return true;
}

// The attributes and the access list are given at finish_temporary(): the file stays
// hidden while it is written.
void carry_metadata(File /*file*/, const Existing& /*existing*/) {}

bool write_all(File file, std::string_view bytes, SystemError& error) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    DWORD written = 0;
    if (!windows_calls().write_file(handle_of(file), bytes.data(), chunk, &written, nullptr) ||
        written == 0) {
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
  if (windows_calls().flush_file_buffers(handle_of(file))) return true;
  error = code_of(::GetLastError());
  return false;
}

bool finish_temporary(File file, const std::string& target,
                      std::optional<SystemError>& access_list_not_kept, SystemError& error) {
  const std::wstring wide = full_path(windows_path(target));
  if (!set_final_attributes(handle_of(file), wide)) {
    error = code_of(::GetLastError());
    return false;
  }
  // An access list that cannot be carried over does not stop the run: the bulletin then
  // has the folder's, as a new one would, and the run says so.
  if (const DWORD refused = set_final_security(handle_of(file), wide); refused != ERROR_SUCCESS) {
    access_list_not_kept = code_of(refused);
  }
  return true;
}

bool close_file(File file, SystemError& error) {
  if (windows_calls().close_handle(handle_of(file))) return true;
  error = code_of(::GetLastError());
  return false;
}

bool rename_over(const std::string& temporary_path, const std::string& target, WaitBudget* wait,
                 SystemError& error) {
  const std::wstring from = full_path(windows_path(temporary_path));
  const std::wstring to = full_path(windows_path(target));
  // A caller reading the old bulletin through the BBS closes it within seconds; the wait
  // for it draws on the run's budget, so a job never hangs on one that never lets go.
  DWORD last_error = ERROR_SUCCESS;
  const auto attempt = [&] {
    if (windows_calls().move_file(from.c_str(), to.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Attempt::Done;
    }
    last_error = ::GetLastError();
    return is_busy(last_error) ? Attempt::Busy : Attempt::Failed;
  };
  if ((wait != nullptr ? wait->retry_while_busy(attempt) : attempt()) == Attempt::Done) {
    return true;
  }
  error = code_of(last_error);
  return false;
}

void remove_file(const std::string& path) {
  (void)windows_calls().delete_file(windows_path(path).c_str());
}

std::uint64_t process_id() { return ::GetCurrentProcessId(); }

void set_pending(const std::string& path) {
  const std::wstring wide = windows_path(path);
  pending_set = false;
  if (wide.size() >= pending_temporary.size()) return;
  wide.copy(pending_temporary.data(), wide.size());
  pending_temporary[wide.size()] = L'\0';
  pending_set = true;
}

void clear_pending() { pending_set = false; }

std::vector<FolderEntry> list_plain_files(const std::string& prefix, std::string_view name_start) {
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
  // Removed through a handle checked to be the entry itself: under wine a deletion by name
  // goes through a Unix link to the file it points to.
  const HANDLE file = windows_calls().create_file(
      windows_path(prefix + name).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // Hidden is no obstacle; a read-only one was made so by someone else and stays.
  const bool plain =
      ::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) == 0 &&
      ::GetFileType(file) == FILE_TYPE_DISK && is_entry_itself(file, prefix, name);
  if (plain) {
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    (void)windows_calls().set_file_information(file, FileDispositionInfo, &remove, sizeof remove);
  }
  windows_calls().close_handle(file);
}

}  // namespace quorlix::platform::replacement_host

namespace quorlix::platform {

void remove_temporary_files_on_termination() {
  (void)::SetConsoleCtrlHandler(replacement_host::remove_pending, TRUE);
}

}  // namespace quorlix::platform
