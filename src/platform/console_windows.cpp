/*
 * Makes one WriteFile call on the standard handle, looked up afresh each time.
 */
#include <windows.h>

#include <algorithm>

#include "platform/console.h"

namespace quorlix::platform {

std::size_t StandardStream::write_some(std::string_view bytes) const {
  const HANDLE output =
      ::GetStdHandle(which_ == Which::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return 0;
  // WriteFile takes a 32-bit length, so at most 1,048,576 bytes go per call and write() sends the
  // rest.
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
  DWORD written = 0;
  if (!::WriteFile(output, bytes.data(), chunk, &written, nullptr)) return 0;
  return written;
}

}  // namespace quorlix::platform
