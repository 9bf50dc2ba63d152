#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/replacement_file.h"
#include "platform/wait_budget.h"
#include "platform/windows_calls.h"
#include "platform/windows_names.h"

namespace quorlix::platform {

namespace {

// What a replaced bulletin keeps of the old one's attributes; read-only is refused
// before, and the rest belong to the file system.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The one temporary file in progress, for the console control handler, which runs on a
// thread of its own while the main thread may be writing.
std::array<wchar_t, 32768> pending_temporary{};
std::atomic<bool> pending_set{false};

void set_pending(const std::wstring& path) {
  pending_set = false;
  if (path.size() >= pending_temporary.size()) return;
  path.copy(pending_temporary.data(), path.size());
  pending_temporary[path.size()] = L'\0';
  pending_set = true;
}

void clear_pending() { pending_set = false; }

BOOL WINAPI remove_pending(DWORD /*event*/) {
  // The temporary file was opened with delete sharing, so it goes even while the main
  // thread still writes it: deleted for good when the process's handles close.
  if (pending_set) (void)::DeleteFileW(pending_temporary.data());
  return FALSE;  // the default handler ends the process, as it would have
}

HANDLE handle_of(std::intptr_t file) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the member holds a HANDLE on Windows
  return reinterpret_cast<HANDLE>(file);
}

std::intptr_t file_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

enum class Target { Absent, RegularFile, Unwritable };

// What stands at the target now, as a plain open for writing would find it.
Target probe_target(const std::wstring& target) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? Target::Absent : Target::Unwritable;
  }
  // The attribute is checked itself: an administrator's open for writing ignores it on
  // some hosts, and a plain DOS open would not.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return Target::Unwritable;
  }
  const HANDLE probe = ::CreateFileW(target.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    return Target::RegularFile;
  }
  // A caller holding the bulletin makes this fail with a sharing violation: the file is
  // there and is waited for at commit().
  return ::GetLastError() == ERROR_ACCESS_DENIED ? Target::Unwritable : Target::RegularFile;
}

// Up to and including the last separator, or the colon of a drive-relative path.
std::string folder_prefix(const std::string& path) {
  const std::size_t end = path.find_last_of("\\/:");
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// Marks the open `file` for deletion when its last handle closes, or takes the mark
// back. A run that is killed while the mark stands leaves nothing behind.
bool set_delete_on_close(HANDLE file, bool delete_it) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = delete_it ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

// Creates a hidden temporary file beside `target`, unique to this process so that
// neither callers nor a second run see it, and marked for deletion until commit().
HANDLE create_temporary(const std::string& target, std::string& temporary_path) {
  static unsigned attempt_counter = 0;
  const std::string folder = folder_prefix(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_path =
        folder + temporary_name(target.substr(folder.size()), ::GetCurrentProcessId(),
                                attempt_counter++, static_cast<std::int64_t>(std::time(nullptr)));
    const HANDLE file = ::CreateFileW(
        windows_path(temporary_path).c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
        FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      if (set_delete_on_close(file, true)) return file;
      ::CloseHandle(file);
      (void)::DeleteFileW(windows_path(temporary_path).c_str());
      break;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  temporary_path.clear();
  return INVALID_HANDLE_VALUE;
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

// Removes the temporary files beside `target` that earlier runs left behind. Only plain
// files of this target's temporary naming are touched.
void remove_stale_temporaries(const std::string& target) {
  const std::string folder = folder_prefix(target);
  const std::string name = target.substr(folder.size());
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileW(windows_path(folder + "." + name + ".*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now_time{};
  ::GetSystemTimeAsFileTime(&now_time);
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  const std::uint64_t now = ticks(now_time);
  std::vector<std::string> stale;
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    const std::string entry_name = oem_from_wide(entry.cFileName);
    const std::uint64_t written = ticks(entry.ftLastWriteTime);
    const std::chrono::seconds unwritten_for{
        now > written ? static_cast<std::int64_t>((now - written) / 10'000'000) : 0};
    if (is_stale_temporary(entry_name, name, unwritten_for, &process_running)) {
      stale.push_back(folder + entry_name);
    }
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  for (const std::string& path : stale) {
    const std::wstring wide = windows_path(path);
    // Hidden is no obstacle; a read-only one was made so by someone else and stays.
    (void)::DeleteFileW(wide.c_str());
  }
}

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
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

bool is_held(DWORD error) {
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

// One try at putting the temporary file in the target's place, in one rename, so that a
// caller opening the bulletin always finds one.
Attempt replace_once(const std::wstring& target, const std::wstring& temporary) {
  if (::MoveFileExW(temporary.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Attempt::Done;
  }
  return is_held(::GetLastError()) ? Attempt::Held : Attempt::Failed;
}

}  // namespace

std::optional<ReplacementFile> ReplacementFile::create(const std::string& path,
                                                       ReplacementError& error) {
  error = ReplacementError{ReplacementError::Reason::System, {}, path};
  ReplacementFile file;
  file.target_path_ = path;
  const std::wstring target = windows_path(path);
  const Target existing = probe_target(target);
  if (existing == Target::Unwritable) return std::nullopt;

  remove_stale_temporaries(path);
  const HANDLE temporary = create_temporary(path, file.temporary_path_);
  if (temporary == INVALID_HANDLE_VALUE) {
    // A writable bulletin in a folder where the user may not create files: the plain
    // open works there, so the bulletin is written in place rather than refused.
    if (existing == Target::Absent) return std::nullopt;
    const HANDLE in_place =
        ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in_place == INVALID_HANDLE_VALUE) return std::nullopt;
    file.file_ = file_of(in_place);
    file.in_place_ = true;
    return file;
  }
  file.file_ = file_of(temporary);
  set_pending(windows_path(file.temporary_path_));
  return file;
}

bool ReplacementFile::write(std::string_view bytes) {
  if (file_ == -1 || failed_) return false;
  if (!write_all(handle_of(file_), bytes)) failed_ = true;
  return !failed_;
}

bool ReplacementFile::commit() {
  if (file_ == -1 || failed_) {
    abandon();
    return false;
  }
  const std::wstring target = full_path(windows_path(target_path_));
  const HANDLE file = handle_of(std::exchange(file_, -1));
  bool ok = ::FlushFileBuffers(file) != 0;
  if (!in_place_) {
    // All of this before the rename: what callers see under the name is final at once.
    // An access list that cannot be carried over does not stop the run, as it did not
    // when ReplaceFileW merged it.
    ok = ok && set_final_attributes(file, target);
    if (ok) (void)set_final_security(file, target);
    // From here to the rename a killed run leaves the file named, for a later run to sweep.
    ok = ok && set_delete_on_close(file, false);
  }
  ok = ::CloseHandle(file) != 0 && ok;
  if (in_place_) return ok;
  if (!ok) {
    abandon();
    return false;
  }

  const std::wstring temporary = full_path(windows_path(temporary_path_));
  // A caller reading the old bulletin through the BBS closes it within seconds; the
  // wait for it draws on the run's budget, so a job never hangs on one that never lets go.
  const Attempt result =
      run_wait_budget().retry_while_held([&] { return replace_once(target, temporary); });
  if (result != Attempt::Done) {
    abandon();
    return false;
  }
  temporary_path_.clear();
  clear_pending();
  return true;
}

void ReplacementFile::abandon() {
  if (file_ != -1) (void)::CloseHandle(handle_of(std::exchange(file_, -1)));
  if (!temporary_path_.empty()) {
    (void)::DeleteFileW(windows_path(temporary_path_).c_str());
    temporary_path_.clear();
    clear_pending();
  }
}

void remove_temporary_files_on_termination() {
  (void)::SetConsoleCtrlHandler(remove_pending, TRUE);
}

}  // namespace quorlix::platform
