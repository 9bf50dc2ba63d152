#include <dirent.h>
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
#include <string>
#include <utility>
#include <vector>

#include "platform/posix_calls.h"
#include "platform/replacement_file.h"
#include "platform/system_error.h"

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
  SystemError error;  // why it is unwritable
  struct stat status {};
  int fd = -1;  // open for writing when kind is OtherFile
};

Probe probe_target(const std::string& target) {
  Probe probe;
  // O_NONBLOCK keeps a FIFO without a reader from hanging the open.
  const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    probe.error = last_system_error();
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

// A name beside `target` for its temporary file, unique to this process and attempt.
std::string next_temporary_path(const std::string& target) {
  static unsigned attempt_counter = 0;
  return directory_of(target) + "/" +
         temporary_name(base_name_of(target), static_cast<std::uint64_t>(::getpid()),
                        attempt_counter++, static_cast<std::int64_t>(std::time(nullptr)));
}

// Creates a hidden temporary file beside `target`, unique to this process so that
// neither callers nor a second run see it. Returns its descriptor, or -1.
int create_temporary(const std::string& target, std::string& temporary_path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_path = next_temporary_path(target);
    const int fd = open_exclusive(temporary_path);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  temporary_path.clear();
  return -1;
}

// Copies what was written to `from` into `to`, for an unnamed file that cannot be linked.
bool copy_content(int from, int to) {
  std::array<char, 65536> buffer{};
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      return false;
    }
    offset += got;
  }
}

bool process_running(std::uint64_t process_id) {
  const auto pid = static_cast<pid_t>(process_id);
  if (pid <= 0 || static_cast<std::uint64_t>(pid) != process_id) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Removes the temporary files beside `target` that earlier runs left behind. Only
// regular files of this target's temporary naming are touched.
void remove_stale_temporaries(const std::string& target) {
  const std::string folder = directory_of(target);
  const std::string name = base_name_of(target);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> stale;
  const std::string naming = "." + name + ".";
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string entry_name = entry->d_name;
    if (!entry_name.starts_with(naming)) continue;
    struct stat status {};
    if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    const std::chrono::seconds unwritten_for{now > status.st_mtime ? now - status.st_mtime : 0};
    if (is_stale_temporary(entry_name, name, unwritten_for, &process_running)) {
      stale.push_back(folder + "/");
      stale.back().append(entry_name);
    }
  }
  (void)::closedir(listing);
  for (const std::string& path : stale) (void)::unlink(path.c_str());
}

int open_truncating(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int create_unnamed_file(const std::string& folder) {
#ifdef O_TMPFILE
  int fd;
  do {
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
#else
  (void)folder;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

bool link_unnamed_file(int fd, const std::string& path) {
  // Through /proc any user may; by the descriptor itself only with a privilege.
  std::array<char, 32> proc_path{};
  (void)std::snprintf(proc_path.data(), proc_path.size(), "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc_path.data(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
#ifdef AT_EMPTY_PATH
  return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
#else
  return false;
#endif
}

std::optional<ReplacementFile> ReplacementFile::create(const std::string& path,
                                                       ReplacementError& error) {
  error = ReplacementError{ReplacementError::Reason::System, {}, path};
  const std::optional<std::string> target = resolve_links(path);
  if (!target) {
    error.error = last_system_error();
    return std::nullopt;
  }

  ReplacementFile file;
  file.target_path_ = *target;

  const Probe existing = probe_target(*target);
  switch (existing.kind) {
    case Probe::Kind::Unwritable:
      error.error = existing.error;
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

  remove_stale_temporaries(*target);
  // A file system that refuses a file without a name gets a named one.
  int fd = posix_calls().create_unnamed(directory_of(*target));
  file.unnamed_ = fd >= 0;
  if (fd < 0) fd = create_temporary(*target, file.temporary_path_);
  file.file_ = fd;
  if (fd < 0) {
    error.error = last_system_error();
    // A writable bulletin in a folder the user may not write: the plain open works there,
    // so the bulletin is written in place rather than refused.
    if (!exists) return std::nullopt;
    file.file_ = open_truncating(*target);
    if (file.file_ < 0) {
      error.error = last_system_error();
      return std::nullopt;
    }
    file.in_place_ = true;
    return file;
  }
  if (!file.unnamed_) set_pending(file.temporary_path_);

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
  if (!write_all(descriptor(file_), bytes)) {
    failed_ = true;
    error_ = ReplacementError{ReplacementError::Reason::System, last_system_error(), target_path_};
  }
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
  if (ok && unnamed_) ok = give_name();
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

bool ReplacementFile::give_name() {
  // The name exists only from here to the rename: a run killed in between leaves it for
  // the next run to sweep.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_path_ = next_temporary_path(target_path_);
    set_pending(temporary_path_);
    if (posix_calls().link_unnamed(descriptor(file_), temporary_path_)) {
      unnamed_ = false;
      return true;
    }
    if (errno != EEXIST) break;
  }
  clear_pending();
  temporary_path_.clear();
  // Neither /proc nor the privilege to link by descriptor: the content goes to a named
  // file after all.
  const int named = create_temporary(target_path_, temporary_path_);
  if (named < 0) return false;
  set_pending(temporary_path_);
  struct stat status {};
  bool copied = ::fstat(descriptor(file_), &status) == 0;
  if (copied && (status.st_uid != ::geteuid() || status.st_gid != ::getegid())) {
    (void)::fchown(named, status.st_uid, status.st_gid);
  }
  copied = copied && ::fchmod(named, status.st_mode & 07777) == 0 &&
           copy_content(descriptor(file_), named) && ::fsync(named) == 0;
  (void)::close(descriptor(std::exchange(file_, static_cast<std::intptr_t>(named))));
  unnamed_ = false;
  return copied;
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
