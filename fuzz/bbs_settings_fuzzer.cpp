// Fuzz target: the configuration reader on arbitrary bytes.
//
// The bytes go to parse_bbs_settings from memory through a copy of exactly their size,
// so that any read past the end is caught. The result must be what a plain byte-by-byte
// reading of the same bytes gives, and it must hold what every later step relies on: a
// BBS name of at most 38 characters, a filebase path that holds ".DAT", and neither of
// them holding a NUL, a line end or a ^Z.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "config/bbs_settings.h"
#include "config/text_mode_reader.h"
#include "fuzz_support.h"

namespace {

using quorlix::fuzz::require;

// The BBS's 183 line reads over `bytes`, one byte at a time and with no buffering, as a
// second opinion on the reader's chunked input.
quorlix::BbsSettings model_settings(std::string_view bytes) {
  std::size_t at = 0;
  auto read_line = [&](std::span<char> buffer) {
    std::size_t stored = 0;
    while (stored + 1 < buffer.size() && at < bytes.size()) {
      const char byte = bytes[at++];
      if (byte == '\r') continue;
      if (byte == '\x1a') break;
      buffer[stored++] = byte;
      if (byte == '\n') break;
    }
    if (stored > 0) buffer[stored] = '\0';
  };
  std::array<char, 80> scratch{};
  std::array<char, 60> path{};
  std::array<char, 40> name{};
  for (int read = 1; read <= 183; ++read) {
    read_line(read == 41 ? std::span<char>(path) : read == 61 ? std::span<char>(name) : scratch);
  }
  auto text_less_last = [](std::span<const char> buffer) {
    std::string text(buffer.data(), std::strlen(buffer.data()));
    if (!text.empty()) text.pop_back();
    return text;
  };
  quorlix::BbsSettings settings;
  settings.bbs_name = text_less_last(name);
  settings.filebase_path = text_less_last(path);
  if (settings.filebase_path.find(".DAT") == std::string::npos) settings.filebase_path += ".DAT";
  settings.date_order =
      scratch[0] == '0' ? quorlix::DateOrder::MonthFirst : quorlix::DateOrder::DayFirst;
  return settings;
}

bool holds_control(std::string_view text) {
  return text.find_first_of(std::string_view("\0\r\n\x1a", 4)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly sized, so that a read one byte too far is an error the sanitizer sees.
  const std::unique_ptr<char[]> copy(new char[size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const std::string_view bytes(copy.get(), size);

  std::size_t served = 0;
  quorlix::TextModeReader reader([&](std::span<char> chunk) {
    const std::size_t count = std::min(chunk.size(), bytes.size() - served);
    std::memcpy(chunk.data(), bytes.data() + served, count);
    served += count;
    return quorlix::platform::ReadResult{count == chunk.size()
                                             ? quorlix::platform::ReadResult::Outcome::Complete
                                             : quorlix::platform::ReadResult::Outcome::End,
                                         count,
                                         {}};
  });
  const quorlix::BbsSettings settings = quorlix::parse_bbs_settings(reader);

  require(settings.bbs_name.size() <= 38, "BBS name longer than 38 characters");
  require(settings.filebase_path.size() <= 58 + 4, "filebase path longer than its read");
  require(settings.filebase_path.find(".DAT") != std::string::npos, "path without .DAT");
  require(!holds_control(settings.bbs_name), "NUL, line end or ^Z in the BBS name");
  require(!holds_control(settings.filebase_path), "NUL, line end or ^Z in the path");

  const quorlix::BbsSettings expected = model_settings(bytes);
  require(settings.bbs_name == expected.bbs_name, "BBS name differs from a byte-wise read");
  require(settings.filebase_path == expected.filebase_path,
          "filebase path differs from a byte-wise read");
  require(settings.date_order == expected.date_order, "date order differs from a byte-wise read");
  return 0;
}
