#pragma once
// One filebase record: the BBS's description of one downloadable file.
//
// The filebase is a headerless sequence of 567-byte records, record k at byte k x 567.
// Integers are little-endian; strings are bytes of the BBS's character set, passed on
// unchanged. Fields are read from the bytes at the offsets below, never by laying a
// struct over them, so the layout does not depend on the compiler or the host's byte
// order. Bytes not listed are the BBS's own and are never interpreted.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorlix {

inline constexpr std::size_t kRecordSize = 567;

inline constexpr std::size_t kFileNameOffset = 2;  // NUL-terminated
inline constexpr std::size_t kFileNameSize = 43;
inline constexpr std::size_t kDownloadCountOffset = 45;     // u16
inline constexpr std::size_t kLastDownloadTimeOffset = 88;  // u32, seconds since 1970 UTC
inline constexpr std::size_t kIdCodeOffset = 96;            // NUL-terminated
inline constexpr std::size_t kIdCodeSize = 21;
inline constexpr std::size_t kDescriptionOffset = 117;  // ten space-padded lines
inline constexpr std::size_t kDescriptionLineSize = 45;
inline constexpr std::size_t kDescriptionLineCount = 10;

static_assert(kDescriptionOffset + kDescriptionLineCount * kDescriptionLineSize == kRecordSize);

inline std::uint16_t read_u16_le(std::span<const char> bytes, std::size_t offset) {
  auto b = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[offset + i]));
  };
  return static_cast<std::uint16_t>(b(0) | b(1) << 8);
}

inline std::uint32_t read_u32_le(std::span<const char> bytes, std::size_t offset) {
  auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i]));
  };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// The text of a NUL-terminated field: up to its NUL, or the whole field when it has none.
std::string_view terminated_field(std::span<const char> field);

// The download count of the record that starts at `record`; the scan reads it in place.
inline std::uint16_t record_download_count(std::span<const char> record) {
  return read_u16_le(record, kDownloadCountOffset);
}

// What the scan keeps of a ranked file to know it again when its record is read once more:
// the first 16 bytes of its name field, which hold any DOS file name whole with its NUL.
// They lie beside the count the scan reads anyway, where the ID code and the description
// would cost the scan further reads of memory for every record that beats the threshold.
inline constexpr std::size_t kNameKeySize = 16;
using NameKey = std::array<char, kNameKeySize>;
static_assert(kNameKeySize <= kFileNameSize);

inline NameKey record_name_key(std::span<const char> record) {
  NameKey key;
  std::copy_n(record.data() + kFileNameOffset, kNameKeySize, key.data());
  return key;
}

struct FilebaseRecord {
  // No initial value: a run keeps room for 5,000 of these, which it fills by reading before
  // it looks at them. `FilebaseRecord record{};` is one of zeros.
  std::array<char, kRecordSize> bytes;

  std::span<const char, kRecordSize> view() const { return bytes; }

  std::string_view file_name() const {
    return terminated_field(view().subspan<kFileNameOffset, kFileNameSize>());
  }
  std::uint16_t download_count() const { return record_download_count(bytes); }
  NameKey name_key() const { return record_name_key(bytes); }
  std::uint32_t last_download_time() const { return read_u32_le(bytes, kLastDownloadTimeOffset); }
  std::span<const char, kIdCodeSize> id_code_field() const {
    return view().subspan<kIdCodeOffset, kIdCodeSize>();
  }
  std::string_view id_code() const { return terminated_field(id_code_field()); }
  // Line `index` (0 to 9) as stored: 45 bytes, padded with spaces, no terminator.
  std::string_view description_line(std::size_t index) const {
    return std::string_view(bytes.data() + kDescriptionOffset + index * kDescriptionLineSize,
                            kDescriptionLineSize);
  }
};

}  // namespace quorlix
