// Windows: nothing is mapped. While a view of a file is mapped, the BBS's own SetEndOfFile
// on that file fails with ERROR_USER_MAPPED_FILE, so a mapping would take from the BBS the
// right to shorten its filebase while the scan runs. Every piece is copied instead.

#include "platform/file_mapping.h"

namespace quorlix::platform {

bool looks_through_mapping() { return false; }

MappedLook look_through_mapping(const ReadOnlyFile& /*file*/, std::uint64_t /*offset*/,
                                std::size_t /*size*/,
                                void (* /*work*/)(std::span<const char>, void*),
                                void* /*context*/) {
  return MappedLook::Unavailable;
}

}  // namespace quorlix::platform
