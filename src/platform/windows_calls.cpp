/*
 * Hands out one shared call table, built on first use.
 */
#include "platform/windows_calls.h"

namespace quorlix::platform {

WindowsCalls& windows_calls() {
  static WindowsCalls calls;
  return calls;
}

}  // namespace quorlix::platform
