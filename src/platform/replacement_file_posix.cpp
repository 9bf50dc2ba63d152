#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/replacement_file.h"

namespace quorlix::platform {

namespace {

constexpr int kMaxSymlinkHops = 40;

int descriptor(std::intptr_t file) { return static_cast<int>(file); }

// The one temporary file in progress, for the termination handler. A fixed buffer, since
// a signal handler may not allocate.
std::array<char, 4096> pending_temporary{};
volatile std::sig_atomic_t pending_set = 0;

void set_pending(const std::string& path) {
  if (path.size() >= pending_temporary.size()) return;
  pending_set = 0;
  std::memcpy(pending_temporary.data(), path.c_str(), path.size() + 1);
  pending_set = 1;
}

void clear_pending() { pending_set = 0; }

extern "C" void remove_pending_and_reraise(int signal_number) {
  if (pending_set != 0) (void)::unlink(pending_temporary.data());
  (void)std::signal(signal_number, SIG_DFL);
  (void)std::raise(signal_number);
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the file that a plain open would write. Nothing when a link
// cannot be read or the chain does not end.
std::optional<std::string> resolve_links(std::string path) {
  for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    std::string next(target.data(), static_cast<std::size_t>(length));
    if (next.front() != '/') next = directory_of(path).append("/").append(next);
    path = std::move(next);
  }
  return std::nullopt;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

int open_exclusive(const std::string& path) {
  int fd;
  do {
    fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// What stands at the target now, as a plain open for writing finds it.
struct Probe {
  enum class Kind { Absent, RegularFile, OtherFile, Unwritable };
  Kind kind = Kind::Absent;
  struct stat status {};
  int fd = -1;  // open for writing when kind is OtherFile
};

Probe probe_target(const std::string& target) {
  Probe probe;
  // O_NONBLOCK keeps a FIFO without a reader from hanging the open.
  const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    probe.kind = errno == ENOENT ? Probe::Kind::Absent : Probe::Kind::Unwritable;
    return probe;
  }
  if (::fstat(fd, &probe.status) != 0) {
    (void)::close(fd);
    probe.kind = Probe::Kind::Unwritable;
  } else if (S_ISREG(probe.status.st_mode)) {
    (void)::close(fd);
    probe.kind = Probe::Kind::RegularFile;
  } else {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    probe.kind = Probe::Kind::OtherFile;
    probe.fd = fd;
  }
  return probe;
}

// Creates a hidden temporary file beside `target`, unique to this process so that
// neither callers nor a second run see it. Returns its descriptor, or -1.
int create_temporary(const std::string& target, std::string& temporary_path) {
  static unsigned attempt_counter = 0;
  const std::string prefix = directory_of(target) + "/." + base_name_of(target) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<char, 48> suffix{};
    (void)std::snprintf(suffix.data(), suffix.size(), "%ld.%u.%lx.tmp",
                        static_cast<long>(::getpid()), attempt_counter++,
                        static_cast<unsigned long>(std::time(nullptr)));
    temporary_path = prefix + suffix.data();
    const int fd = open_exclusive(temporary_path);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  temporary_path.clear();
  return -1;
}

int open_truncating(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::optional<ReplacementFile> ReplacementFile::create(const std::string& path) {
  const std::optional<std::string> target = resolve_links(path);
  if (!target) return std::nullopt;

  ReplacementFile file;
  file.target_path_ = *target;

  const Probe existing = probe_target(*target);
  switch (existing.kind) {
    case Probe::Kind::Unwritable:
      return std::nullopt;
    case Probe::Kind::OtherFile:
      // Written in place: truncation and writes go to the device or pipe itself.
      (void)::ftruncate(existing.fd, 0);
      file.file_ = existing.fd;
      file.in_place_ = true;
      return file;
    case Probe::Kind::Absent:
    case Probe::Kind::RegularFile:
      break;
  }
  const bool exists = existing.kind == Probe::Kind::RegularFile;

  const int fd = create_temporary(*target, file.temporary_path_);
  file.file_ = fd;
  if (fd < 0) {
    // A writable bulletin in a folder the user may not write: the plain open works there,
    // so the bulletin is written in place rather than refused.
    if (!exists) return std::nullopt;
    file.file_ = open_truncating(*target);
    if (file.file_ < 0) return std::nullopt;
    file.in_place_ = true;
    return file;
  }
  set_pending(file.temporary_path_);

  if (exists) {
    // Owner first: changing it may clear set-id bits that the mode then restores.
    const struct stat& status = existing.status;
    if (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) {
      (void)::fchown(fd, status.st_uid, status.st_gid);
    }
    if (::fchmod(fd, status.st_mode & 07777) != 0) {
      file.abandon();
      return std::nullopt;
    }
  }
  return file;
}

bool ReplacementFile::write(std::string_view bytes) {
  if (file_ < 0 || failed_) return false;
  if (!write_all(descriptor(file_), bytes)) failed_ = true;
  return !failed_;
}

bool ReplacementFile::commit() {
  if (file_ < 0 || failed_) {
    abandon();
    return false;
  }
  // A device written in place has nothing to sync; a file written in place has nothing
  // to rename.
  bool ok = ::fsync(descriptor(file_)) == 0 || errno == EINVAL || errno == EROFS;
  ok = ::close(descriptor(std::exchange(file_, -1))) == 0 && ok;
  if (!in_place_) {
    ok = ok && ::rename(temporary_path_.c_str(), target_path_.c_str()) == 0;
    if (!ok) {
      abandon();
      return false;
    }
    temporary_path_.clear();
    clear_pending();
  }
  return ok;
}

void ReplacementFile::abandon() {
  if (file_ >= 0) (void)::close(descriptor(std::exchange(file_, -1)));
  if (!temporary_path_.empty()) {
    (void)::unlink(temporary_path_.c_str());
    temporary_path_.clear();
    clear_pending();
  }
}

void remove_temporary_files_on_termination() {
  for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction action {};
    action.sa_handler = remove_pending_and_reraise;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace quorlix::platform
