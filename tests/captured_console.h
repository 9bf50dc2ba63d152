#pragma once
// A console that keeps everything written to it, for the tests and the fuzz targets.

#include <string>
#include <string_view>

#include "platform/console.h"

namespace quorlix::test {

class CapturedConsole final : public platform::Console {
 public:
  void write(std::string_view bytes) override { captured_.append(bytes); }
  const std::string& captured() const { return captured_; }
  void clear() { captured_.clear(); }

 private:
  std::string captured_;
};

}  // namespace quorlix::test
