#pragma once
// The Windows calls whose failure the program reports, as a table that tests replace to
// make the faults a host does not make on demand, as any user (Windows builds only): a
// full disk or quota, a write-protected or read-only volume, no handle left, a disk that
// fails reads, an access list that cannot be set. Not every Windows implementation
// enforces byte-range locks against reads (wine does not), so tests reach the waiting and
// the giving up by standing in for the read and the pause here too.

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

namespace quorlix::platform {

struct WindowsCalls {
  decltype(&::CreateFileW) create_file = &::CreateFileW;
  decltype(&::ReOpenFile) reopen_file = &::ReOpenFile;
  decltype(&::ReadFile) read_file = &::ReadFile;
  decltype(&::WriteFile) write_file = &::WriteFile;
  decltype(&::FlushFileBuffers) flush_file_buffers = &::FlushFileBuffers;
  decltype(&::SetEndOfFile) set_end_of_file = &::SetEndOfFile;
  decltype(&::CloseHandle) close_handle = &::CloseHandle;
  decltype(&::MoveFileExW) move_file = &::MoveFileExW;
  decltype(&::DeleteFileW) delete_file = &::DeleteFileW;
  decltype(&::CreateDirectoryW) create_directory = &::CreateDirectoryW;
  decltype(&::SetFileInformationByHandle) set_file_information = &::SetFileInformationByHandle;
  decltype(&::SetSecurityInfo) set_security_info = &::SetSecurityInfo;
  decltype(&::Sleep) sleep = &::Sleep;
};

// The calls in use. A test may replace them and must put them back.
inline WindowsCalls& windows_calls() {
  static WindowsCalls calls;
  return calls;
}

}  // namespace quorlix::platform
