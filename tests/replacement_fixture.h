#pragma once
// A folder in which one bulletin is replaced, for the tests of ReplacementFile.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/replacement_file.h"
#include "test_support.h"

namespace quorlix::test {

inline bool replace(const std::string& path, std::string_view content) {
  std::optional<platform::ReplacementFile> file = platform::ReplacementFile::create(path);
  return file && file->write(content) && file->commit();
}

class ReplacementFileTest : public ::testing::Test {
 protected:
  std::string target() const { return dir_.file("Pelmos"); }
  std::vector<std::string> listing() const { return list_directory(dir_.path()); }

  TempDir dir_;
};

}  // namespace quorlix::test
