// The replacement of a file, written once for every host over the calls each host
// supplies (platform/replacement_file_host.h).

#include "platform/replacement_file.h"

#include <cstdint>
#include <ctime>
#include <utility>

#include "platform/replacement_file_host.h"
#include "rules/temporary_name.h"

namespace quorlix::platform {

namespace host = replacement_host;

namespace {

// The sync of a 10 MB snapshot at the end of a run waited 5 to 7 ms for the disk; with its
// write-back started every 4 MiB as it was written, 1 to 1.7, the starts 1.5 in all. Every
// 1 or 2 MiB came to the same in all.
constexpr std::uint64_t kWriteBackSize = std::uint64_t{4} << 20;

ReplacementError system_failure(SystemError error, std::string path) {
  return ReplacementError{ReplacementError::Reason::System, error, std::move(path)};
}

void close_quietly(host::File file) {
  SystemError ignored;
  if (file != host::kNoFile) (void)host::close_file(file, ignored);
}

// Removes the temporary files beside `target` that earlier runs left behind.
void sweep_stale_temporaries(const std::string& target) {
  const std::string prefix = host::folder_prefix(target);
  const std::string name = target.substr(prefix.size());
  for (const host::FolderEntry& entry : host::list_folder(prefix, "." + name + ".")) {
    if (is_stale_temporary(entry.name, name, this_process_space(), entry.unwritten_for,
                           &host::process_running)) {
      host::remove_plain_file(prefix, entry.name);
    }
  }
}

}  // namespace

void remove_stale_temporaries(const std::string& target) { sweep_stale_temporaries(target); }

namespace replacement_host {

std::string folder_prefix(const std::string& path) {
#ifdef _WIN32
  // The colon of a drive-relative path ends its folder too.
  const std::size_t end = path.find_last_of("\\/:");
#else
  const std::size_t end = path.rfind('/');
#endif
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

std::string folder_name(const std::string& path) {
  std::string folder = folder_prefix(path);
  if (folder.empty()) return ".";
  // "dir/" is named "dir", but "/" and "C:\" stay as they are.
  if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\') &&
      folder[folder.size() - 2] != ':') {
    folder.pop_back();
  }
  return folder;
}

std::string next_temporary_path(const std::string& target) {
  static unsigned attempt_counter = 0;
  const std::string prefix = folder_prefix(target);
  return prefix + temporary_name(std::string_view(target).substr(prefix.size()),
                                 this_process_space(), process_id(), attempt_counter++,
                                 static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace replacement_host

const std::string& this_process_space() {
  static const std::string space = process_space_tag(host::process_space_identity());
  return space;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : file_(std::exchange(other.file_, host::kNoFile)),
      failed_(other.failed_),
      written_size_(other.written_size_),
      written_back_size_(other.written_back_size_),
      in_place_(other.in_place_),
      target_path_(std::move(other.target_path_)),
      temporary_path_(std::move(other.temporary_path_)),
      temporary_kept_(other.temporary_kept_),
      error_(std::move(other.error_)),
      written_in_place_(std::move(other.written_in_place_)) {
  other.temporary_path_.clear();
}

ReplacementFile::~ReplacementFile() { abandon(); }

std::optional<ReplacementFile> ReplacementFile::create(const std::string& path,
                                                       ReplacementError& error) {
  error = ReplacementError{};
  const std::optional<std::string> target = host::resolve_target(path, error);
  if (!target) return std::nullopt;
  host::Existing existing;
  if (!host::inspect_target(*target, existing, error)) return std::nullopt;

  ReplacementFile file;
  file.target_path_ = *target;
  if (existing.kind == host::Existing::Kind::NullDevice) {
    // Nothing to keep whole and nothing to rename over: a device is replaced by a file.
    file.file_ = existing.file;
    file.in_place_ = true;
    return file;
  }

  sweep_stale_temporaries(*target);
  SystemError refusal;
  const bool made = file.make_temporary(refusal);
  if (!made && existing.kind == host::Existing::Kind::RegularFile &&
      host::refused_for_permission(refusal)) {
    // A writable bulletin in a folder the user may not write: the plain open works there,
    // so the bulletin is written in place rather than refused. Every other reason (no
    // space, no inode, no descriptor) would cut the old bulletin short for nothing.
    if (!host::begin_in_place(*target, existing, error)) {
      close_quietly(existing.file);
      return std::nullopt;
    }
    file.file_ = existing.file;
    file.in_place_ = true;
    file.written_in_place_ = InPlace{host::folder_name(*target), refusal};
    return file;
  }
  close_quietly(existing.file);
  if (!made) {
    error = system_failure(refusal, host::folder_name(*target));
    return std::nullopt;
  }
  if (existing.kind == host::Existing::Kind::RegularFile) {
    host::carry_metadata(file.file_, existing);
  }
  return file;
}

bool ReplacementFile::make_temporary(SystemError& refusal) {
  file_ = host::create_unnamed_temporary(host::folder_prefix(target_path_));
  if (file_ != host::kNoFile) return true;
  bool goes_with_handle = false;
  const host::Creation made =
      host::with_fresh_name(target_path_, temporary_path_, [&](const std::string& path) {
        return host::create_temporary(path, file_, goes_with_handle, refusal);
      });
  temporary_kept_ = !goes_with_handle;
  return made == host::Creation::Made;
}

void ReplacementFile::fail(SystemError error) {
  if (!failed_) error_ = system_failure(error, target_path_);
  failed_ = true;
}

bool ReplacementFile::write(std::string_view bytes) {
  if (file_ == host::kNoFile || failed_) return false;
  SystemError error;
  if (!host::write_all(file_, bytes, error)) {
    fail(error);
    return false;
  }
  written_size_ += bytes.size();
  if (written_size_ - written_back_size_ >= kWriteBackSize) {
    host::start_write_back(file_, written_back_size_, written_size_ - written_back_size_);
    written_back_size_ = written_size_;
  }
  return true;
}

bool ReplacementFile::sync() {
  if (file_ == host::kNoFile || failed_) return false;
  SystemError error;
  if (!host::sync(file_, error)) fail(error);
  return !failed_;
}

bool ReplacementFile::commit() {
  if (file_ == host::kNoFile || failed_) {
    abandon();
    return false;
  }
  SystemError error;
  bool ok = host::sync(file_, error);
  if (ok && !in_place_) {
    ok = host::keep_temporary(file_, target_path_, temporary_path_, temporary_kept_, error);
  }
  SystemError close_error;
  if (!host::close_file(std::exchange(file_, host::kNoFile), close_error) && ok) {
    ok = false;
    error = close_error;
  }
  if (ok && !in_place_) ok = host::rename_over(temporary_path_, target_path_, error);
  if (!ok) {
    fail(error);
    abandon();
    return false;
  }
  temporary_path_.clear();
  host::clear_pending();
  return true;
}

void ReplacementFile::abandon() {
  close_quietly(std::exchange(file_, host::kNoFile));
  if (!temporary_path_.empty()) {
    // A file still marked for deletion went with its handle, and its name may be
    // someone else's by now.
    if (temporary_kept_) host::remove_file(temporary_path_);
    temporary_path_.clear();
    host::clear_pending();
  }
}

}  // namespace quorlix::platform
