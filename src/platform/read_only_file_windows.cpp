// Windows: the BBS's files are opened sharing reading, writing and deletion, so that the
// BBS (or the emulator it runs in) goes on reading, writing, resizing and renaming them,
// and are read by position. A read that a byte-range lock of the BBS stops is tried
// again for a while: the BBS holds such a lock only while it updates a record.

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/read_only_file.h"
#include "platform/wait_budget.h"
#include "platform/windows_calls.h"
#include "platform/windows_names.h"

namespace quorlix::platform {

namespace {

HANDLE handle_of(std::intptr_t handle) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle is kept as an integer
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path, Kind kind) {
  // No directory opens without FILE_FLAG_BACKUP_SEMANTICS.
  const HANDLE file =
      ::CreateFileW(windows_path(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  ReadOnlyFile opened(reinterpret_cast<std::intptr_t>(file));
  // A console or a serial port (CON, COM1) would wait for someone to type.
  const DWORD type = ::GetFileType(file);
  if (type != FILE_TYPE_DISK && (kind == Kind::RegularFile || type != FILE_TYPE_PIPE)) {
    return std::nullopt;
  }
  return opened;
}

std::optional<std::uint64_t> ReadOnlyFile::size() const {
  LARGE_INTEGER size{};
  if (handle_ == kNoHandle || !::GetFileSizeEx(handle_of(handle_), &size) || size.QuadPart < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t ReadOnlyFile::read_some(std::optional<std::uint64_t> offset,
                                    std::span<char> buffer) const {
  if (handle_ == kNoHandle) return 0;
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
  const Attempt result = run_wait_budget().retry_while_held([&] {
    if (windows_calls().read_file(file, buffer.data(), wanted, &got,
                                  offset ? &position : nullptr)) {
      return Attempt::Done;
    }
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? Attempt::Held : Attempt::Failed;
  });
  if (restore) (void)::SetFilePointerEx(file, saved, nullptr, FILE_BEGIN);
  if (result == Attempt::Held) stopped_by_lock_ = true;
  return result == Attempt::Done ? got : 0;
}

// The open asked for sequential reading already.
void ReadOnlyFile::advise_sequential() const {}

void ReadOnlyFile::close() {
  if (handle_ != kNoHandle) {
    // Nothing was written, so a failing close loses nothing.
    (void)::CloseHandle(handle_of(std::exchange(handle_, kNoHandle)));
  }
}

}  // namespace quorlix::platform
