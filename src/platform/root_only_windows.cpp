#include "platform/root_only.h"

namespace quorlix::platform {

// Windows has no root, and a run follows no link.
std::optional<NotRootOnly> not_root_only(const std::string& /*path*/, RootUse /*use*/) {
  return std::nullopt;
}

}  // namespace quorlix::platform
