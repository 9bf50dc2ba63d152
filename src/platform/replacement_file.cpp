// The replacement of a file, written once for every host over the calls each host
// supplies (platform/replacement_file_host.h): a named temporary file beside the target,
// made exclusively, written, synced and renamed over it; removed on every failure.

#include "platform/replacement_file.h"

#include <cstdint>
#include <ctime>
#include <utility>

#include "platform/replacement_file_host.h"
#include "rules/temporary_name.h"

namespace quorlix::platform {

namespace host = replacement_host;

namespace {

// How much is written between two starts of the write-back (docs/benchmark.md).
constexpr std::uint64_t kWriteBackSize = std::uint64_t{4} << 20;

ReplacementError system_failure(SystemError error, std::string path) {
  return ReplacementError{ReplacementError::Reason::System, error, std::move(path), {}};
}

void close_quietly(host::File file) {
  SystemError ignored;
  if (file != host::kNoFile) (void)host::close_file(file, ignored);
}

// Makes the temporary file beside `target` under a fresh name: `path` gets the name, or
// stays empty. A name taken is someone else's file, and the next attempt names another.
host::Creation make_temporary(const std::string& target, const host::Existing& existing,
                              host::File& file, std::string& path, SystemError& error) {
  constexpr unsigned kNameAttempts = 100;
  const std::string prefix = host::folder_prefix(target);
  const std::string_view name = std::string_view(target).substr(prefix.size());
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = prefix + temporary_name(name, host::process_id(), attempt,
                                   static_cast<std::int64_t>(std::time(nullptr)));
    const host::Creation made = host::create_temporary(path, existing, file, error);
    if (made == host::Creation::Made) {
      host::set_pending(path);
      return made;
    }
    if (made == host::Creation::Failed) break;
  }
  path.clear();
  return host::Creation::Failed;
}

}  // namespace

void remove_stale_temporaries(const std::string& target) {
  const std::string prefix = host::folder_prefix(target);
  const std::string name = target.substr(prefix.size());
  for (const host::FolderEntry& entry : host::list_plain_files(prefix, "." + name + ".")) {
    if (is_stale_temporary(entry.name, name, entry.unwritten_for)) {
      host::remove_plain_file(prefix, entry.name);
    }
  }
}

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

}  // namespace replacement_host

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : file_(std::exchange(other.file_, host::kNoFile)),
      failed_(other.failed_),
      written_size_(other.written_size_),
      written_back_size_(other.written_back_size_),
      in_place_(other.in_place_),
      target_path_(std::move(other.target_path_)),
      temporary_path_(std::exchange(other.temporary_path_, {})),
      wait_(other.wait_),
      error_(std::move(other.error_)),
      written_in_place_(std::move(other.written_in_place_)),
      access_list_not_kept_(other.access_list_not_kept_) {}

ReplacementFile::~ReplacementFile() { abandon(); }

std::optional<ReplacementFile> ReplacementFile::create(const std::string& path,
                                                       ReplacementError& error, WaitBudget* wait) {
  error = ReplacementError{};
  ReplacementFile file;
  file.wait_ = wait;
  host::Existing existing;
  if (!host::find_target(path, file.target_path_, existing, error)) return std::nullopt;
  if (existing.kind == host::Existing::Kind::NullDevice) {
    // Nothing to keep whole and nothing to rename over: a device is replaced by a file.
    if (!host::open_in_place(file.target_path_, existing, file.file_, error)) return std::nullopt;
    file.in_place_ = true;
    return file;
  }

  remove_stale_temporaries(file.target_path_);
  SystemError refusal;
  if (make_temporary(file.target_path_, existing, file.file_, file.temporary_path_, refusal) ==
      host::Creation::Made) {
    if (existing.kind == host::Existing::Kind::RegularFile) {
      host::carry_metadata(file.file_, existing);
    }
    return file;
  }
  // A writable bulletin in a folder the user may not write: the plain open works there, so
  // the bulletin is written in place rather than refused. Every other reason (no space, no
  // inode, no descriptor) would cut the old bulletin short for nothing.
  if (existing.kind != host::Existing::Kind::RegularFile ||
      !host::refused_for_permission(refusal)) {
    error = system_failure(refusal, host::folder_name(file.target_path_));
    return std::nullopt;
  }
  // Written in place, a file of several names would change under all of them.
  if (existing.links > 1) {
    error = ReplacementError{ReplacementError::Reason::HardLinks, {}, file.target_path_, {}};
    return std::nullopt;
  }
  if (!host::open_in_place(file.target_path_, existing, file.file_, error)) return std::nullopt;
  file.in_place_ = true;
  file.written_in_place_ = InPlace{host::folder_name(file.target_path_), refusal};
  return file;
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
    ok = host::finish_temporary(file_, target_path_, access_list_not_kept_, error);
  }
  SystemError close_error;
  if (!host::close_file(std::exchange(file_, host::kNoFile), close_error) && ok) {
    ok = false;
    error = close_error;
  }
  if (ok && !in_place_) ok = host::rename_over(temporary_path_, target_path_, wait_, error);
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
    host::remove_file(temporary_path_);
    temporary_path_.clear();
    host::clear_pending();
  }
}

}  // namespace quorlix::platform
