// XXH64 against its published test vectors: the sanity buffer of the reference's own
// checks at lengths that take each path (no stripe, whole stripes, every kind of tail),
// with and without a seed, and known texts; fed whole and in pieces of every size.

#include "rules/xxh64.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "test_support.h"

namespace quorlix::test {
namespace {

constexpr std::uint64_t kSeed = 2654435761U;

// The reference's sanity buffer: each byte the top byte of a running product.
std::string sanity_buffer() {
  std::string bytes;
  std::uint64_t generator = kSeed;
  for (int i = 0; i < 2367; ++i) {
    bytes += static_cast<char>(generator >> 56);
    generator *= 11400714785074694797ULL;
  }
  return bytes;
}

struct Vector {
  std::string bytes;
  std::uint64_t seed;
  std::uint64_t hash;
};

TEST(Xxh64Test, GivesThePublishedHashesWholeAndInPieces) {
  const std::string buffer = sanity_buffer();
  const Vector vectors[] = {
      {"", 0, 0xEF46DB3751D8E999ULL},
      {"", kSeed, 0xAC75FDA2929B17EFULL},
      {buffer.substr(0, 1), 0, 0xE934A84ADB052768ULL},
      {buffer.substr(0, 1), kSeed, 0x5014607643A9B4C3ULL},
      {buffer.substr(0, 4), 0, 0x9136A0DCA57457EEULL},
      {buffer.substr(0, 14), 0, 0x8282DCC4994E35C8ULL},
      {buffer.substr(0, 14), kSeed, 0xC3BD6BF63DEB6DF0ULL},
      {buffer.substr(0, 222), 0, 0xB641AE8CB691C174ULL},
      {buffer.substr(0, 222), kSeed, 0x20CB8AB7AE10C14AULL},
      {"a", 0, 0xD24EC4F1A98C6E5BULL},
      {"abc", 0, 0x44BC2CF5AD770999ULL},
      {"message digest", 0, 0x066ED728FCEEB3BEULL},
      {"abcdefghijklmnopqrstuvwxyz", 0, 0xCFE1F278FA89835CULL},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 0, 0xAAA46907D3047814ULL},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", 0,
       0xE04A477F19EE145DULL},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(std::to_string(v.bytes.size()) + " bytes, seed " + std::to_string(v.seed));
    EXPECT_EQ(xxh64(v.bytes, v.seed), v.hash);
    for (std::size_t piece = 1; piece <= 33; ++piece) {
      SCOPED_TRACE("in pieces of " + std::to_string(piece));
      Xxh64 stream(v.seed);
      for (std::size_t at = 0; at < v.bytes.size(); at += piece) {
        stream.update(std::string_view(v.bytes).substr(at, piece));
      }
      EXPECT_EQ(stream.digest(), v.hash);
    }
  }
}

}  // namespace
}  // namespace quorlix::test
