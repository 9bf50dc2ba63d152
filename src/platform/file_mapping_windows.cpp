#include <utility>

#include "platform/file_mapping.h"

namespace quorlix::platform {

// No mapping on Windows: while a view of a file is mapped, the BBS's own SetEndOfFile on
// that file fails (ERROR_USER_MAPPED_FILE), so a mapping would change what the BBS can
// do. The scan reads blocks instead.
std::optional<FileMapping> FileMapping::map(int /*fd*/, std::uint64_t /*offset*/,
                                            std::size_t /*size*/) {
  return std::nullopt;
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : fd_(other.fd_),
      base_(std::exchange(other.base_, nullptr)),
      lead_(other.lead_),
      size_(other.size_),
      end_(other.end_) {}

FileMapping::~FileMapping() = default;

bool FileMapping::read_guarded(void (* /*work*/)(std::span<const char>, void*),
                               void* /*context*/) const {
  return false;
}

}  // namespace quorlix::platform
