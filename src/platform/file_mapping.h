#pragma once
// Looking at part of a file where it lies in the page cache, through the memory map,
// instead of copying it out: for a pass that needs a few bytes of every record, the copy
// can cost more than the pass. Each host says whether it can.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/read_only_file.h"

namespace quorlix::platform {

enum class MappedLook {
  Looked,       // `work` ran to its end over the whole range, and the bytes were the file's
  Discarded,    // the file shrank under the look: `work` may have stopped anywhere and seen
                // bytes that are not the file's, so what it produced must be thrown away
  Unavailable,  // the file does not hold the whole range now, or the host cannot map it:
                // `work` did not run
};

// Whether this host looks through a map at all; where it does not, every look is
// Unavailable and a reader need not try.
bool looks_through_mapping();

// Calls `work(bytes, context)` once with `size` bytes (at least 1) of `file` from byte
// `offset`, looked at in place. `work` must only read the bytes and fill memory that the
// caller throws away on Discarded: no allocation, no I/O, no lasting change to shared
// state. One such look runs at a time in the process.
MappedLook look_through_mapping(const ReadOnlyFile& file, std::uint64_t offset, std::size_t size,
                                void (*work)(std::span<const char>, void*), void* context);

}  // namespace quorlix::platform
