#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/read_only_file.h"
#include "platform/retry.h"
#include "platform/windows_calls.h"
#include "platform/windows_names.h"

namespace quorlix::platform {

namespace {

// A byte-range lock is held by the BBS while it updates a record: a moment.
constexpr RetrySchedule kLockedRangeSchedule{};

HANDLE handle_of(int fd) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime keeps the HANDLE as an integer
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// Reads from `offset` into `buffer` until it is full, the file ends or a read fails;
// a read stopped by another process's lock is tried again for a while.
std::size_t read_from(HANDLE file, std::uint64_t offset, std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::uint64_t at = offset + filled;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - filled, 1 << 30));
    DWORD got = 0;
    const Attempt result = retry_while_busy(
        kLockedRangeSchedule,
        [&] {
          if (windows_calls().read_file(file, buffer.data() + filled, wanted, &got, &position)) {
            return Attempt::Done;
          }
          return ::GetLastError() == ERROR_LOCK_VIOLATION ? Attempt::Busy : Attempt::Failed;
        },
        pause_for);
    if (result != Attempt::Done || got == 0) break;
    filled += got;
  }
  return filled;
}

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path, Kind kind) {
  // Sharing every access, so that the BBS goes on reading, writing and renaming the file
  // while it is open here. No directory opens without FILE_FLAG_BACKUP_SEMANTICS.
  const HANDLE file =
      ::CreateFileW(windows_path(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  // A console or a serial port (CON, COM1) would wait for someone to type.
  const DWORD type = ::GetFileType(file);
  if (type != FILE_TYPE_DISK && (kind == Kind::RegularFile || type != FILE_TYPE_PIPE)) {
    ::CloseHandle(file);
    return std::nullopt;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    return std::nullopt;
  }
  return ReadOnlyFile(fd);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

std::optional<std::uint64_t> ReadOnlyFile::size() const {
  LARGE_INTEGER size{};
  if (fd_ < 0 || !::GetFileSizeEx(handle_of(fd_), &size) || size.QuadPart < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

// NOLINTNEXTLINE(readability-make-member-function-const): it moves the file's position
std::size_t ReadOnlyFile::read(std::span<char> buffer) {
  if (fd_ < 0) return 0;
  const HANDLE file = handle_of(fd_);
  if (::GetFileType(file) == FILE_TYPE_PIPE) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
      DWORD got = 0;
      const auto wanted =
          static_cast<DWORD>(std::min<std::size_t>(buffer.size() - filled, 1 << 30));
      if (!::ReadFile(file, buffer.data() + filled, wanted, &got, nullptr) || got == 0) break;
      filled += got;
    }
    return filled;
  }
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT)) return 0;
  const std::size_t filled = read_from(file, static_cast<std::uint64_t>(position.QuadPart), buffer);
  LARGE_INTEGER next{};
  next.QuadPart = position.QuadPart + static_cast<LONGLONG>(filled);
  (void)::SetFilePointerEx(file, next, nullptr, FILE_BEGIN);
  return filled;
}

std::size_t ReadOnlyFile::read_at(std::uint64_t offset, std::span<char> buffer) const {
  if (fd_ < 0) return 0;
  const HANDLE file = handle_of(fd_);
  // A positioned read moves a synchronous handle's position; it is put back.
  LARGE_INTEGER position{};
  const bool saved = ::SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT) != 0;
  const std::size_t filled = read_from(file, offset, buffer);
  if (saved) (void)::SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
  return filled;
}

// The open asked for sequential reading already.
void ReadOnlyFile::advise_sequential() const {}

void ReadOnlyFile::close() {
  if (fd_ >= 0) {
    (void)::_close(fd_);
    fd_ = -1;
  }
}

}  // namespace quorlix::platform
