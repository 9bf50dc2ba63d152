#pragma once
// XXH64, the 64-bit xxHash of Yann Collet: the one hash of the program, for the names the
// download history knows files by and for the check of its snapshots. A published,
// widely checked function with published test vectors, the same on every host and build.
// Not a secret: it only tells apart, and finds damage.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorlix {

// The hash of `bytes` under `seed`.
std::uint64_t xxh64(std::span<const char> bytes, std::uint64_t seed = 0);

// The same hash of a byte stream fed in pieces of any size.
class Xxh64 {
 public:
  explicit Xxh64(std::uint64_t seed = 0);

  void update(std::span<const char> bytes);
  // The hash of everything fed so far.
  std::uint64_t digest() const;

 private:
  static constexpr std::size_t kStripeSize = 32;

  std::uint64_t seed_;
  std::array<std::uint64_t, 4> lanes_;
  std::array<char, kStripeSize> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace quorlix
