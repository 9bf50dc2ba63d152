/*
 * Hashes a stream in 32-byte stripes, holding back up to 31 bytes between updates so that the
 * result does not depend on how the input was cut.
 */
#include "rules/xxh64.h"

#include <algorithm>

namespace quorlix {

Xxh64::Xxh64(std::uint64_t seed) : seed_(seed), lanes_(xxh64_detail::first_lanes(seed)) {}

void Xxh64::update(std::span<const char> bytes) {
  length_ += bytes.size();
  if (pending_size_ > 0) {
    const std::size_t n = std::min(bytes.size(), kStripeSize - pending_size_);
    std::copy_n(bytes.data(), n, pending_.data() + pending_size_);
    pending_size_ += n;
    bytes = bytes.subspan(n);
    if (pending_size_ < kStripeSize) return;
    xxh64_detail::consume_stripes(lanes_, pending_.data(), kStripeSize);
    pending_size_ = 0;
  }
  const std::size_t done = xxh64_detail::consume_stripes(lanes_, bytes.data(), bytes.size());
  // With nothing pending, 40 bytes give 32 done and 8 kept.
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(done), bytes.end(), pending_.begin());
  pending_size_ = bytes.size() - done;
}

std::uint64_t Xxh64::digest() const {
  // Below 32 bytes in all, no stripe was consumed and the seed starts the hash.
  return xxh64_detail::finish(length_ >= kStripeSize ? &lanes_ : nullptr, seed_, length_,
                              pending_.data(), pending_size_);
}

}  // namespace quorlix
