#pragma once
// The Windows calls that tests stand in for (Windows builds only).
//
// A read that another program's byte-range lock stops fails with ERROR_LOCK_VIOLATION,
// and the program then pauses and tries again. Not every Windows implementation enforces
// such locks against reads (wine does not), so tests reach the waiting and the giving up
// by standing in for the read and the pause here.

#include <windows.h>

namespace quorlix::platform {

struct WindowsCalls {
  decltype(&::CreateFileW) create_file = &::CreateFileW;
  decltype(&::ReOpenFile) reopen_file = &::ReOpenFile;
  decltype(&::ReadFile) read_file = &::ReadFile;
  decltype(&::Sleep) sleep = &::Sleep;
};

// The calls in use. A test may replace them and must put them back.
inline WindowsCalls& windows_calls() {
  static WindowsCalls calls;
  return calls;
}

}  // namespace quorlix::platform
