// make_example_bbs: writes the example BBS's configuration file and filebase.
//
//   make_example_bbs SEED FOLDER [RECORDS] [--day=N]
//
// writes FOLDER/KWIX.DAT and FOLDER/FILES.DAT, making FOLDER first where it is missing.
// The same seed gives the same bytes on every host; examples/bbs is made with seed 2014
// and 150 records. --day=N writes the filebase as it is N - 1 days later (N from 1, the
// default, to 366): the same files, each day's downloads added, for trying out the
// download history; the configuration file is the same on every day.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

bool report_failure(const std::string& path) {
  std::fprintf(stderr, "make_example_bbs: cannot write %s\n", path.c_str());
  return false;
}

bool write_config(const std::string& path, std::uint64_t seed) {
  std::optional<quorlix::platform::ReplacementFile> file =
      quorlix::platform::ReplacementFile::create(path);
  if (!file || !file->write(quorlix::example::make_example_config(seed)) || !file->commit()) {
    return report_failure(path);
  }
  return true;
}

// Written a block at a time, so a filebase of millions of records needs no more memory
// than a small one.
bool write_filebase(const std::string& path, std::uint64_t seed, std::uint32_t record_count,
                    unsigned day) {
  constexpr std::size_t kBlockRecords = 1024;
  std::optional<quorlix::platform::ReplacementFile> file =
      quorlix::platform::ReplacementFile::create(path);
  if (!file) return report_failure(path);
  quorlix::example::ExampleFilebase records(seed, record_count, day);
  std::vector<char> block(kBlockRecords * quorlix::kRecordSize);
  for (std::uint32_t done = 0; done < record_count;) {
    const std::size_t count = std::min<std::size_t>(kBlockRecords, record_count - done);
    for (std::size_t i = 0; i < count; ++i) {
      records.next(std::span<char, quorlix::kRecordSize>(block.data() + i * quorlix::kRecordSize,
                                                         quorlix::kRecordSize));
    }
    if (!file->write(std::string_view(block.data(), count * quorlix::kRecordSize))) {
      return report_failure(path);
    }
    done += static_cast<std::uint32_t>(count);
  }
  if (!file->commit()) return report_failure(path);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace example = quorlix::example;
  constexpr std::string_view kDayOption = "--day=";
  constexpr unsigned kLastDay = 366;
  std::vector<std::string_view> positional;
  std::optional<unsigned> day = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(kDayOption)) {
      day = parse_number<unsigned>(argument.substr(kDayOption.size()));
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 2 && positional.size() != 3) {
    std::fprintf(stderr, "usage: make_example_bbs SEED FOLDER [RECORDS] [--day=N]\n");
    return 2;
  }
  const std::optional<std::uint64_t> seed = parse_number<std::uint64_t>(positional[0]);
  const std::optional<std::uint32_t> records =
      positional.size() == 3 ? parse_number<std::uint32_t>(positional[2])
                             : std::optional<std::uint32_t>(example::kExampleBbsRecordCount);
  if (!seed || !records) {
    std::fprintf(stderr, "make_example_bbs: SEED and RECORDS must be unsigned numbers\n");
    return 2;
  }
  if (!day || *day < 1 || *day > kLastDay) {
    std::fprintf(stderr, "make_example_bbs: N of --day=N must be a day from 1 to %u\n", kLastDay);
    return 2;
  }
  const std::string folder(positional[1]);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "make_example_bbs: cannot make the folder %s: %s\n", folder.c_str(),
                 error.message().c_str());
    return 1;
  }
  const bool written =
      write_config(folder + "/" + std::string(example::kConfigFileName), *seed) &&
      write_filebase(folder + "/" + std::string(example::kFilebaseFileName), *seed, *records, *day);
  return written ? 0 : 1;
}
