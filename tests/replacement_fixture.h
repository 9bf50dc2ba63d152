#pragma once
// A folder in which one bulletin is replaced, for the tests of ReplacementFile, and a BBS
// in a folder of the test's choosing, for the runs that meet the same faults whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/replacement_file.h"
#include "platform/system_error.h"
#include "test_support.h"

namespace quorlix::test {

inline bool replace(const std::string& path, std::string_view content) {
  std::optional<platform::ReplacementFile> file = platform::ReplacementFile::create(path);
  return file && file->write(content) && file->commit();
}

// What one replacement of `path` by `content` came to.
struct Replaced {
  bool started = false;
  bool committed = false;
  platform::ReplacementError error;  // of create(), or of the write or commit that failed
  std::optional<platform::ReplacementFile::InPlace> in_place;
};

inline Replaced replace_noting(const std::string& path, std::string_view content) {
  Replaced replaced;
  std::optional<platform::ReplacementFile> file =
      platform::ReplacementFile::create(path, replaced.error);
  replaced.started = file.has_value();
  if (!file) return replaced;
  replaced.in_place = file->written_in_place();
  replaced.committed = file->write(content) && file->commit();
  if (!replaced.committed) replaced.error = file->error();
  return replaced;
}

// An error as one line, to compare with the one expected and to show on a mismatch.
inline std::string text_of(const platform::ReplacementError& error) {
  using Reason = platform::ReplacementError::Reason;
  const char* reason = error.reason == Reason::None            ? "none"
                       : error.reason == Reason::System        ? "system"
                       : error.reason == Reason::HardLinks     ? "hard links"
                       : error.reason == Reason::LinkToNothing ? "link to nothing"
                       : error.reason == Reason::NotRootOnly   ? "not root's alone"
                                                               : "not a regular file";
  std::string text = std::string(reason) + " at " + error.path;
  if (error.error.code != 0) {
    text += ": " + std::to_string(error.error.code) + " " + platform::describe(error.error);
  }
  return text;
}

inline platform::ReplacementError expected_error(platform::ReplacementError::Reason reason,
                                                 std::string path, std::uint32_t code = 0) {
  return platform::ReplacementError{reason, platform::SystemError{code}, std::move(path), {}};
}

class ReplacementFileTest : public ::testing::Test {
 protected:
  std::string target() const { return dir_.file("Pelmos"); }
  std::vector<std::string> listing() const { return list_directory(dir_.path()); }

  TempDir dir_;
};

// The console's last words when a bulletin cannot be opened. The colour message has
// always ended in a bare line feed.
inline const std::string kPlainOpenFailure =
    std::string(kWriting) + "Unable to open output file pelmos\n\r";
inline constexpr std::string_view kColourOpenFailure = "Unable to open output file pelmosg\n";

// write_test_bbs() with a filebase of `record_count` records.
inline void write_bbs(const std::string& folder, std::size_t record_count = 3) {
  std::vector<std::uint16_t> counts(record_count);
  for (std::size_t i = 0; i < record_count; ++i) {
    counts[i] = static_cast<std::uint16_t>(i * 7 % 65536);
  }
  write_test_bbs(folder, make_filebase(counts));
}

}  // namespace quorlix::test
