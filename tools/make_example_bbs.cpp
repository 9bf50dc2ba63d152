// make_example_bbs: writes the example BBS's configuration file and filebase.
//
//   make_example_bbs SEED FOLDER [RECORDS]
//
// writes FOLDER/KWIX.DAT and FOLDER/FILES.DAT. The same seed gives the same bytes on
// every host; examples/bbs is made with seed 2014 and 150 records.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "example_bbs.h"
#include "platform/replacement_file.h"

namespace {

template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool write_whole(const std::string& path, std::string_view bytes) {
  std::optional<quorlix::platform::ReplacementFile> file =
      quorlix::platform::ReplacementFile::create(path);
  if (!file || !file->write(bytes) || !file->commit()) {
    std::fprintf(stderr, "make_example_bbs: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace example = quorlix::example;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: make_example_bbs SEED FOLDER [RECORDS]\n");
    return 2;
  }
  const std::optional<std::uint64_t> seed = parse_number<std::uint64_t>(argv[1]);
  const std::optional<std::uint32_t> records =
      argc == 4 ? parse_number<std::uint32_t>(argv[3])
                : std::optional<std::uint32_t>(example::kExampleBbsRecordCount);
  if (!seed || !records) {
    std::fprintf(stderr, "make_example_bbs: SEED and RECORDS must be unsigned numbers\n");
    return 2;
  }
  const std::string folder = argv[2];
  const bool written = write_whole(folder + "/" + std::string(example::kConfigFileName),
                                   example::make_example_config(*seed)) &&
                       write_whole(folder + "/" + std::string(example::kFilebaseFileName),
                                   example::make_example_filebase(*seed, *records));
  return written ? 0 : 1;
}
