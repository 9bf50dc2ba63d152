#include "platform/replacement_file.h"

#include <utility>

namespace quorlix::platform {

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : file_(std::exchange(other.file_, -1)),
      failed_(other.failed_),
      in_place_(other.in_place_),
      target_path_(std::move(other.target_path_)),
      temporary_path_(std::move(other.temporary_path_)) {
  other.temporary_path_.clear();
}

ReplacementFile::~ReplacementFile() { abandon(); }

}  // namespace quorlix::platform
