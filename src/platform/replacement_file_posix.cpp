// The POSIX calls behind the replacement of a file (platform/replacement_file_host.h).
//
// A link is followed as the kernel follows it for an open, under its own rules for shared
// folders; nothing but a regular file or the null device is ever opened for writing, and
// a temporary file is never made through a link.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix_calls.h"
#include "platform/replacement_file.h"
#include "platform/replacement_file_host.h"
#include "platform/root_only.h"
#include "platform/system_error.h"

namespace quorlix::platform::replacement_host {

namespace {

int descriptor(File file) { return static_cast<int>(file); }

ReplacementError failure(ReplacementError::Reason reason, SystemError error, std::string path) {
  return ReplacementError{reason, error, std::move(path), {}};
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

// `mode` with its group's bits cut to those of others: for a file whose group is not the
// old one's, whose members must read no more than others could.
mode_t group_narrowed(std::uint32_t mode) {
  return static_cast<mode_t>((mode & 0707) | (mode & 070 & (mode & 07) << 3));
}

bool is_null_device(const struct stat& status) {
  struct stat null_device {};
  return S_ISCHR(status.st_mode) && ::stat("/dev/null", &null_device) == 0 &&
         S_ISCHR(null_device.st_mode) && status.st_rdev == null_device.st_rdev;
}

// The file the kernel reached through the links of `path`, as a path: where its
// temporary file goes and what the rename replaces.
std::string followed_path(int looked, const std::string& path) {
  std::array<char, 4096> target{};
  const ssize_t length = ::readlink(DescriptorName(looked).c_str(), target.data(), target.size());
  if (length > 0 && static_cast<std::size_t>(length) < target.size() && target[0] == '/') {
    return std::string(target.data(), static_cast<std::size_t>(length));
  }
  // No /proc: the C library's own walk of the links.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string real(resolved);
  std::free(resolved);
  return real;
}

// Opens the regular file `target` for writing without truncating it, as `looked` found
// it: no link followed, no FIFO waited for, no terminal taken as the controlling one.
int open_for_writing(const std::string& target, const struct stat& looked) {
  const int fd =
      open_retrying(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fd;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || opened.st_dev != looked.st_dev ||
      opened.st_ino != looked.st_ino) {
    (void)posix_calls().close(fd);
    errno = ENOENT;  // renamed away since the look
    return -1;
  }
  return fd;
}

}  // namespace

bool find_target(const std::string& path, std::string& target, Existing& existing,
                 ReplacementError& error) {
  if (std::optional<NotRootOnly> found = not_root_only(path, RootUse::WriteInFolder)) {
    error = failure(ReplacementError::Reason::NotRootOnly, {}, found->path);
    error.not_root_only = std::move(found);
    return false;
  }
  target = path;
  // A look through O_PATH opens nothing but the name: opening a device may act on it.
#ifdef O_PATH
  const int looked = open_retrying(path.c_str(), O_PATH | O_CLOEXEC);
#else
  const int looked = open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
  if (looked < 0) {
    // Nothing there: a missing folder shows when the temporary file cannot be made. A
    // link to nothing is said as such: which file it would make is the kernel's to say,
    // under its rules for links in shared folders, and it says that only to an open.
    if (errno == ENOENT) {
      struct stat link {};
      if (::lstat(path.c_str(), &link) == 0) {
        error = failure(ReplacementError::Reason::LinkToNothing, {}, path);
        return false;
      }
      return true;
    }
    error = system_failure(path);
    return false;
  }
  struct stat status {};
  const bool looked_at = ::fstat(looked, &status) == 0;
  struct stat link {};
  if (looked_at && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    target = followed_path(looked, path);
  }
  (void)posix_calls().close(looked);
  if (!looked_at) {
    error = system_failure(path);
    return false;
  }
  if (is_null_device(status)) {
    existing.kind = Existing::Kind::NullDevice;
    return true;
  }
  if (!S_ISREG(status.st_mode)) {
    error = failure(ReplacementError::Reason::NotRegularFile, {}, target);
    return false;
  }
  // A file the user may not write is refused, as a plain open would refuse it, though its
  // folder would let a rename replace it.
  const int probe = open_for_writing(target, status);
  if (probe < 0) {
    error = system_failure(target);
    return false;
  }
  (void)posix_calls().close(probe);
  existing.kind = Existing::Kind::RegularFile;
  existing.mode = status.st_mode & 0777;
  existing.owner = status.st_uid;
  existing.group = status.st_gid;
  existing.links = status.st_nlink;
  return true;
}

Creation create_temporary(const std::string& path, const Existing& existing, File& file,
                          SystemError& error) {
  // Made no wider than the old file could be read, should its group not be carried over:
  // carry_metadata() gives the group its own bits once it is the old one's.
  const mode_t mode = existing.kind != Existing::Kind::RegularFile ? 0666
                      : existing.group == ::getegid() ? static_cast<mode_t>(existing.mode & 0777)
                                                      : group_narrowed(existing.mode);
  const int fd = open_retrying(
      path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
  if (fd >= 0) {
    file = fd;
    return Creation::Made;
  }
  error = last_system_error();
  return errno == EEXIST ? Creation::NameTaken : Creation::Failed;
}

bool refused_for_permission(SystemError error) {
  return error == SystemError{EACCES} || error == SystemError{EPERM};
}

bool open_in_place(const std::string& target, const Existing& existing, File& file,
                   ReplacementError& error) {
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0) {
    error = system_failure(target);
    return false;
  }
  int fd;
  if (existing.kind == Existing::Kind::NullDevice) {
    fd = is_null_device(status)
             ? open_retrying(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
             : (errno = ENOENT, -1);
  } else {
    fd = open_for_writing(target, status);
  }
  if (fd < 0) {
    error = system_failure(target);
    return false;
  }
  if (existing.kind == Existing::Kind::RegularFile && posix_calls().ftruncate(fd, 0) != 0) {
    error = system_failure(target);
    (void)posix_calls().close(fd);
    return false;
  }
  file = fd;
  return true;
}

void carry_metadata(File file, const Existing& existing) {
  // Best effort: a FAT stick, some shares and FUSE file systems keep no Unix modes or
  // owners and refuse both; the file then keeps the mode it was made with.
  const int fd = descriptor(file);
  bool group_kept = existing.group == ::getegid();
  if (existing.owner != ::geteuid() || !group_kept) {
    if (posix_calls().fchown(fd, existing.owner, existing.group) == 0) {
      group_kept = true;
    } else if (!group_kept) {
      // A user who may not give the file to the old owner may still give it the group.
      group_kept = posix_calls().fchown(fd, static_cast<uid_t>(-1), existing.group) == 0;
    }
  }
  (void)posix_calls().fchmod(fd, group_kept ? existing.mode : group_narrowed(existing.mode));
}

bool write_all(File file, std::string_view bytes, SystemError& error) {
  while (!bytes.empty()) {
    const ssize_t written = posix_calls().write(descriptor(file), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? last_system_error() : SystemError{EIO};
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
  if (posix_calls().fsync(descriptor(file)) == 0 || errno == EINVAL || errno == EROFS) return true;
  error = last_system_error();
  return false;
}

bool finish_temporary(File /*file*/, const std::string& /*target*/,
                      std::optional<SystemError>& /*access_list_not_kept*/,
                      SystemError& /*error*/) {
  return true;
}

bool close_file(File file, SystemError& error) {
  if (posix_calls().close(descriptor(file)) == 0) return true;
  error = last_system_error();
  return false;
}

bool rename_over(const std::string& temporary_path, const std::string& target, WaitBudget* /*wait*/,
                 SystemError& error) {
  if (posix_calls().rename(temporary_path.c_str(), target.c_str()) == 0) return true;
  error = last_system_error();
  return false;
}

void remove_file(const std::string& path) { (void)posix_calls().unlink(path.c_str()); }

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

void set_pending(const std::string& path) {
  pending_set = 0;
  if (path.size() >= pending_temporary.size()) return;
  std::memcpy(pending_temporary.data(), path.c_str(), path.size() + 1);
  pending_set = 1;
}

void clear_pending() { pending_set = 0; }

std::vector<FolderEntry> list_plain_files(const std::string& prefix, std::string_view name_start) {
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
    (void)posix_calls().unlink(path.c_str());
  }
}

}  // namespace quorlix::platform::replacement_host

namespace quorlix::platform {

void remove_temporary_files_on_termination() {
  for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction action {};
    action.sa_handler = replacement_host::remove_pending_and_reraise;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace quorlix::platform
