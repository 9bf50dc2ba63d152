#pragma once
// XXH64, the 64-bit xxHash of Yann Collet: the one hash of the program, for the names the
// download history knows files by and for the check of its snapshots. A published,
// widely checked function with published test vectors, the same on every host and build.
// Not a secret: it only tells apart, and finds damage.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorlix {

// The parts of the hash, inline so that a short key of a fixed size (the history hashes a
// name key of 16 bytes for every file) is hashed without a call.
namespace xxh64_detail {

inline constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
inline constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
inline constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
inline constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
inline constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

inline std::uint64_t load_u64(const char* at) {
  const auto b = [at](int i) { return std::uint64_t{static_cast<unsigned char>(at[i])}; };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24 | b(4) << 32 | b(5) << 40 | b(6) << 48 |
         b(7) << 56;
}

inline std::uint64_t load_u32(const char* at) {
  const auto b = [at](int i) { return std::uint64_t{static_cast<unsigned char>(at[i])}; };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

inline std::uint64_t round(std::uint64_t lane, std::uint64_t input) {
  return std::rotl(lane + input * kPrime2, 31) * kPrime1;
}

inline std::uint64_t merge_round(std::uint64_t hash, std::uint64_t lane) {
  return (hash ^ round(0, lane)) * kPrime1 + kPrime4;
}

// Four lanes over whole 32-byte stripes from `at`; returns the bytes consumed.
inline std::size_t consume_stripes(std::array<std::uint64_t, 4>& lanes, const char* at,
                                   std::size_t size) {
  std::uint64_t a = lanes[0];
  std::uint64_t b = lanes[1];
  std::uint64_t c = lanes[2];
  std::uint64_t d = lanes[3];
  std::size_t done = 0;
  for (; done + 32 <= size; done += 32) {
    a = round(a, load_u64(at + done));
    b = round(b, load_u64(at + done + 8));
    c = round(c, load_u64(at + done + 16));
    d = round(d, load_u64(at + done + 24));
  }
  lanes = {a, b, c, d};
  return done;
}

inline std::array<std::uint64_t, 4> first_lanes(std::uint64_t seed) {
  return {seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1};
}

// The hash of a stream of `length` bytes whose stripes went into `lanes` (when there was
// at least one) or that had none (`seed`), and whose last `tail` bytes are left.
inline std::uint64_t finish(const std::array<std::uint64_t, 4>* lanes, std::uint64_t seed,
                            std::uint64_t length, const char* tail, std::size_t tail_size) {
  std::uint64_t hash;
  if (lanes != nullptr) {
    const auto& l = *lanes;
    hash = std::rotl(l[0], 1) + std::rotl(l[1], 7) + std::rotl(l[2], 12) + std::rotl(l[3], 18);
    for (const std::uint64_t lane : l) hash = merge_round(hash, lane);
  } else {
    hash = seed + kPrime5;
  }
  hash += length;
  std::size_t i = 0;
  for (; i + 8 <= tail_size; i += 8) {
    hash ^= round(0, load_u64(tail + i));
    hash = std::rotl(hash, 27) * kPrime1 + kPrime4;
  }
  if (i + 4 <= tail_size) {
    hash ^= load_u32(tail + i) * kPrime1;
    hash = std::rotl(hash, 23) * kPrime2 + kPrime3;
    i += 4;
  }
  for (; i < tail_size; ++i) {
    hash ^= std::uint64_t{static_cast<unsigned char>(tail[i])} * kPrime5;
    hash = std::rotl(hash, 11) * kPrime1;
  }
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  return hash ^ (hash >> 32);
}

}  // namespace xxh64_detail

// The hash of `bytes` under `seed`.
inline std::uint64_t xxh64(std::span<const char> bytes, std::uint64_t seed = 0) {
  if (bytes.size() < 32)
    return xxh64_detail::finish(nullptr, seed, bytes.size(), bytes.data(), bytes.size());
  std::array<std::uint64_t, 4> lanes = xxh64_detail::first_lanes(seed);
  const std::size_t done = xxh64_detail::consume_stripes(lanes, bytes.data(), bytes.size());
  return xxh64_detail::finish(&lanes, seed, bytes.size(), bytes.data() + done, bytes.size() - done);
}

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
