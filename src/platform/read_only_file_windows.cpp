// Windows: the BBS's files are opened sharing reading, writing and deletion, so that the
// BBS (or the emulator it runs in) goes on reading, writing, resizing and renaming them,
// and are read by position. A read that a byte-range lock of the BBS stops is tried
// again for a while: the BBS holds such a lock only while it updates a record.

#include <windows.h>

#include <algorithm>

#include "platform/read_only_file.h"
#include "platform/windows_calls.h"
#include "platform/windows_names.h"

namespace quorlix::platform {

namespace {

HANDLE handle_of(std::intptr_t handle) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle is kept as an integer
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path, Kind kind, OpenError& error,
                                               WaitBudget* wait) {
  // Looked at through a handle with no access to its data, which opens a device without
  // acting on it (a console waits for someone to type, a serial port is claimed); only
  // a file of the kind asked for is then opened for reading, through that handle.
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be looked at too, to say so.
  const std::wstring name = windows_path(path);
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE look = windows_calls().create_file(
      name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (look == INVALID_HANDLE_VALUE) {
    error = {OpenError::Reason::System, last_system_error(), {}};
    return std::nullopt;
  }
  const ReadOnlyFile looked(reinterpret_cast<std::intptr_t>(look), nullptr);
  const DWORD type = ::GetFileType(look);
  FILE_BASIC_INFO information{};
  if (type == FILE_TYPE_DISK &&
      ::GetFileInformationByHandleEx(look, FileBasicInfo, &information, sizeof information) &&
      (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = {OpenError::Reason::Folder, {}, {}};
    return std::nullopt;
  }
  if (type != FILE_TYPE_DISK && (kind == Kind::RegularFile || type != FILE_TYPE_PIPE)) {
    error = {OpenError::Reason::NotRegularFile, {}, {}};
    return std::nullopt;
  }
  // A pipe, which reopening does not take, is opened by its name again: reading is what it
  // is for.
  const HANDLE file =
      type == FILE_TYPE_PIPE
          ? windows_calls().create_file(name.c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
          : windows_calls().reopen_file(look, GENERIC_READ, kShareAll, FILE_FLAG_SEQUENTIAL_SCAN);
  if (file == INVALID_HANDLE_VALUE) {
    error = {OpenError::Reason::System, last_system_error(), {}};
    return std::nullopt;
  }
  return ReadOnlyFile(reinterpret_cast<std::intptr_t>(file), wait);
}

std::optional<std::uint64_t> ReadOnlyFile::size() const {
  LARGE_INTEGER size{};
  if (handle_ == kNoHandle || !::GetFileSizeEx(handle_of(handle_), &size) || size.QuadPart < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

ReadResult ReadOnlyFile::read_some(std::optional<std::uint64_t> offset,
                                   std::span<char> buffer) const {
  if (handle_ == kNoHandle) {
    return {ReadResult::Outcome::Failed, 0, SystemError{ERROR_INVALID_HANDLE}};
  }
  const HANDLE file = handle_of(handle_);
  OVERLAPPED position{};
  if (offset) {
    position.Offset = static_cast<DWORD>(*offset & 0xFFFFFFFF);
    position.OffsetHigh = static_cast<DWORD>(*offset >> 32);
  }
  // A positioned read moves a synchronous handle's position too; it is put back.
  LARGE_INTEGER saved{};
  const bool restore =
      offset && ::SetFilePointerEx(file, LARGE_INTEGER{}, &saved, FILE_CURRENT) != 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1 << 30));
  DWORD got = 0;
  SystemError failure;
  const auto attempt = [&] {
    if (windows_calls().read_file(file, buffer.data(), wanted, &got,
                                  offset ? &position : nullptr)) {
      return Attempt::Done;
    }
    failure = last_system_error();
    if (failure.code == ERROR_LOCK_VIOLATION) return Attempt::Busy;
    // A positioned read at or past the end fails with this rather than giving 0 bytes.
    if (failure.code == ERROR_HANDLE_EOF) {
      got = 0;
      return Attempt::Done;
    }
    return Attempt::Failed;
  };
  const Attempt result = wait_ != nullptr ? wait_->retry_while_busy(attempt) : attempt();
  if (restore) (void)::SetFilePointerEx(file, saved, nullptr, FILE_BEGIN);
  switch (result) {
    case Attempt::Done:
      if (got == 0) return {ReadResult::Outcome::End, 0, {}};
      return {ReadResult::Outcome::Complete, got, {}};
    case Attempt::Busy:
      return {ReadResult::Outcome::Locked, 0, failure};
    case Attempt::Failed:
      break;
  }
  return {ReadResult::Outcome::Failed, 0, failure};
}

void ReadOnlyFile::close_handle(std::intptr_t handle) {
  (void)windows_calls().close_handle(handle_of(handle));
}

}  // namespace quorlix::platform
