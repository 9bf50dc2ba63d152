#include "platform/console.h"

#include <string>

namespace quorlix::platform {

void Console::write_text(std::string_view text) {
  std::string translated;
  translated.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '\n') translated.push_back('\r');
    translated.push_back(c);
  }
  write(translated);
}

}  // namespace quorlix::platform
