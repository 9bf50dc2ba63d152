// The POSIX calls behind the replacement of a file (platform/replacement_file_host.h).
//
// A bulletin folder may be shared: world-writable and sticky, or writable by a group,
// and the run may be root's. So a link is followed only when its owner is trusted, and
// nothing but a regular file or the null device is ever opened for writing.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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
#include "platform/replacement_file_host.h"
#include "platform/system_error.h"

namespace quorlix::platform {

namespace {

// open(2), tried again when a signal interrupts it.
int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int create_unnamed_file(const std::string& folder) {
#ifdef O_TMPFILE
  return open_retrying(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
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

namespace replacement_host {

namespace {

constexpr int kMaxSymlinkHops = 40;

int descriptor(File file) { return static_cast<int>(file); }

SystemError code_of(int error_number) {
  return SystemError{static_cast<std::uint32_t>(error_number)};
}

ReplacementError failure(ReplacementError::Reason reason, SystemError error, std::string path) {
  return ReplacementError{reason, error, std::move(path)};
}

ReplacementError system_failure(std::string path) {
  return failure(ReplacementError::Reason::System, last_system_error(), std::move(path));
}

// The one temporary file in progress, for the termination handler. A fixed buffer, since
// a signal handler may not allocate.
std::array<char, 4096> pending_temporary{};
volatile std::sig_atomic_t pending_set = 0;

extern "C" void remove_pending_and_reraise(int signal_number) {
  if (pending_set != 0) (void)::unlink(pending_temporary.data());
  (void)std::signal(signal_number, SIG_DFL);
  (void)std::raise(signal_number);
}

// Whether the link `link` may be followed: the kernel's own guard applies only to sticky
// world-writable folders and only where the host turned it on, and it never sees a link
// that is read here; a group-writable folder and a root cron job are just as open. A link
// of this user's own making, or of whoever owns the folder anyway, is trusted.
bool link_trusted(const std::string& link, const struct stat& status, ReplacementError& error) {
  if (status.st_uid == ::geteuid()) return true;
  const std::string prefix = folder_prefix(link);
  struct stat folder {};
  if (::stat(prefix.empty() ? "." : prefix.c_str(), &folder) != 0) {
    error = system_failure(folder_name(link));
    return false;
  }
  if (status.st_uid == folder.st_uid) return true;
  error = failure(ReplacementError::Reason::LinkNotFollowed, {}, link);
  return false;
}

bool is_null_device(const struct stat& status) {
  struct stat null_device {};
  return S_ISCHR(status.st_mode) && ::stat("/dev/null", &null_device) == 0 &&
         S_ISCHR(null_device.st_mode) && status.st_rdev == null_device.st_rdev;
}

// Copies what was written to `from` into `to`, for an unnamed file that cannot be linked.
bool copy_content(int from, int to, SystemError& error) {
  std::array<char, 65536> buffer{};
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = last_system_error();
      return false;
    }
    if (got == 0) return true;
    if (!write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)), error)) {
      return false;
    }
    offset += got;
  }
}

}  // namespace

std::optional<std::string> resolve_target(const std::string& path, ReplacementError& error) {
  std::string current = path;
  for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
    struct stat status {};
    // What is not a link, or not there, is for inspect_target() to judge.
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    if (!link_trusted(current, status, error)) return std::nullopt;
    std::array<char, 4096> text{};
    const ssize_t length = ::readlink(current.c_str(), text.data(), text.size());
    if (length < 0) {
      error = system_failure(current);
      return std::nullopt;
    }
    if (length == 0 || static_cast<std::size_t>(length) >= text.size()) {
      error = failure(ReplacementError::Reason::System, code_of(ENAMETOOLONG), current);
      return std::nullopt;
    }
    std::string next(text.data(), static_cast<std::size_t>(length));
    if (next.front() != '/') next.insert(0, folder_prefix(current));
    current = std::move(next);
  }
  error = failure(ReplacementError::Reason::System, code_of(ELOOP), path);
  return std::nullopt;
}

bool inspect_target(const std::string& target, Existing& existing, ReplacementError& error) {
  struct stat status {};
  if (::lstat(target.c_str(), &status) != 0) {
    // Nothing there: a missing folder shows when the temporary file cannot be made.
    if (errno == ENOENT) return true;
    error = system_failure(target);
    return false;
  }
  // Opening a device may act on it (a watchdog arms itself, a tape rewinds), so nothing
  // else is opened even to look.
  const bool regular = S_ISREG(status.st_mode);
  if (!regular && !is_null_device(status)) {
    error = failure(ReplacementError::Reason::NotRegularFile, {}, target);
    return false;
  }
  // Guarded all the same, should the name have changed since: no link is followed, no
  // FIFO waited for, no terminal taken as the controlling one.
  const int fd = open_retrying(target, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = system_failure(target);
    return false;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    error = system_failure(target);
    (void)::close(fd);
    return false;
  }
  if (regular ? !S_ISREG(opened.st_mode) : !is_null_device(opened)) {
    error = failure(ReplacementError::Reason::NotRegularFile, {}, target);
    (void)::close(fd);
    return false;
  }
  existing.kind = regular ? Existing::Kind::RegularFile : Existing::Kind::NullDevice;
  existing.file = fd;
  existing.mode = opened.st_mode & 07777;
  existing.owner = opened.st_uid;
  existing.group = opened.st_gid;
  return true;
}

File create_unnamed_temporary(const std::string& prefix) {
  const int fd = posix_calls().create_unnamed(prefix.empty() ? "." : prefix);
  return fd < 0 ? kNoFile : fd;
}

Creation create_temporary(const std::string& path, File& file, bool& goes_with_handle,
                          SystemError& error) {
  goes_with_handle = false;
  const int fd =
      open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd >= 0) {
    file = fd;
    return Creation::Made;
  }
  error = last_system_error();
  return errno == EEXIST ? Creation::NameTaken : Creation::Failed;
}

bool refused_for_permission(SystemError error) {
  return error == code_of(EACCES) || error == code_of(EPERM);
}

bool begin_in_place(const std::string& target, Existing& existing, ReplacementError& error) {
  if (::ftruncate(descriptor(existing.file), 0) != 0) {
    error = system_failure(target);
    return false;
  }
  return true;
}

void carry_metadata(File file, const Existing& existing) {
  // Best effort: a FAT stick, some shares and FUSE file systems keep no Unix modes or
  // owners and refuse both, and the plain create's mode is what a plain open gives too.
  // Owner first: changing it may clear set-id bits that the mode then restores.
  if (existing.owner != ::geteuid() || existing.group != ::getegid()) {
    (void)posix_calls().fchown(descriptor(file), existing.owner, existing.group);
  }
  (void)posix_calls().fchmod(descriptor(file), static_cast<mode_t>(existing.mode));
}

bool write_all(File file, std::string_view bytes, SystemError& error) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor(file), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? last_system_error() : code_of(EIO);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void start_write_back(File file, std::uint64_t offset, std::uint64_t size) {
#ifdef __linux__
  // SYNC_FILE_RANGE_WRITE alone queues the pages and waits for none of them; the null
  // device refuses it, which the hint may ignore.
  (void)::sync_file_range(descriptor(file), static_cast<off_t>(offset), static_cast<off_t>(size),
                          SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
  (void)offset;
  (void)size;
#endif
}

bool sync(File file, SystemError& error) {
  // The null device has nothing to sync.
  if (::fsync(descriptor(file)) == 0 || errno == EINVAL || errno == EROFS) return true;
  error = last_system_error();
  return false;
}

bool keep_temporary(File& file, const std::string& target, std::string& temporary_path, bool& kept,
                    SystemError& error) {
  if (!temporary_path.empty()) return true;  // named from the start
  // The name exists only from here to the rename: a run killed in between leaves it for
  // the next run to sweep.
  const int unnamed = descriptor(file);
  const Creation linked = with_fresh_name(target, temporary_path, [&](const std::string& path) {
    if (posix_calls().link_unnamed(unnamed, path)) return Creation::Made;
    return errno == EEXIST ? Creation::NameTaken : Creation::Failed;
  });
  if (linked == Creation::Made) {
    kept = true;
    return true;
  }
  // Neither /proc nor the privilege to link by descriptor: the content goes to a named
  // file after all, with what the unnamed one was given of the old file.
  File named = kNoFile;
  bool goes_with_handle = false;
  if (with_fresh_name(target, temporary_path, [&](const std::string& path) {
        return create_temporary(path, named, goes_with_handle, error);
      }) != Creation::Made) {
    return false;
  }
  kept = true;
  struct stat status {};
  bool copied = ::fstat(unnamed, &status) == 0;
  if (!copied) error = last_system_error();
  if (copied) {
    Existing given;
    given.mode = status.st_mode & 07777;
    given.owner = status.st_uid;
    given.group = status.st_gid;
    carry_metadata(named, given);
  }
  copied = copied && copy_content(unnamed, descriptor(named), error) && sync(named, error);
  (void)::close(unnamed);
  file = named;
  return copied;
}

bool close_file(File file, SystemError& error) {
  if (::close(descriptor(file)) == 0) return true;
  error = last_system_error();
  return false;
}

bool rename_over(const std::string& temporary_path, const std::string& target, SystemError& error) {
  if (::rename(temporary_path.c_str(), target.c_str()) == 0) return true;
  error = last_system_error();
  return false;
}

void remove_file(const std::string& path) { (void)::unlink(path.c_str()); }

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

std::string process_space_identity() {
  // The boot and the PID namespace together name the space: a namespace's number is
  // unique only while the machine runs, and the first one's is the same on every machine.
  std::array<char, 64> boot{};
  const int fd = open_retrying("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t boot_size;
  do {
    boot_size = ::read(fd, boot.data(), boot.size());
  } while (boot_size < 0 && errno == EINTR);
  (void)::close(fd);
  std::array<char, 64> name_space{};
  const ssize_t name_space_size =
      ::readlink("/proc/self/ns/pid", name_space.data(), name_space.size());
  if (boot_size <= 0 || name_space_size <= 0) return {};
  return std::string(boot.data(), static_cast<std::size_t>(boot_size))
      .append(name_space.data(), static_cast<std::size_t>(name_space_size));
}

bool process_running(std::uint64_t process_id) {
  const auto pid = static_cast<pid_t>(process_id);
  if (pid <= 0 || static_cast<std::uint64_t>(pid) != process_id) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

void set_pending(const std::string& path) {
  pending_set = 0;
  if (path.size() >= pending_temporary.size()) return;
  std::memcpy(pending_temporary.data(), path.c_str(), path.size() + 1);
  pending_set = 1;
}

void clear_pending() { pending_set = 0; }

std::vector<FolderEntry> list_folder(const std::string& prefix, std::string_view name_start) {
  std::vector<FolderEntry> entries;
  DIR* listing = ::opendir(prefix.empty() ? "." : prefix.c_str());
  if (listing == nullptr) return entries;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(name_start)) continue;
    struct stat status {};
    if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    entries.push_back({std::string(name),
                       std::chrono::seconds{now > status.st_mtime ? now - status.st_mtime : 0}});
  }
  (void)::closedir(listing);
  return entries;
}

void remove_plain_file(const std::string& prefix, const std::string& name) {
  // unlink() never follows a link: a link put here since the listing loses only itself.
  const std::string path = prefix + name;
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    (void)::unlink(path.c_str());
  }
}

}  // namespace replacement_host

void remove_temporary_files_on_termination() {
  for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction action {};
    action.sa_handler = replacement_host::remove_pending_and_reraise;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace quorlix::platform
