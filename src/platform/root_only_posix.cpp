#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <deque>
#include <string_view>
#include <utility>

#include "platform/host_lookup.h"
#include "platform/root_only.h"

namespace quorlix::platform {

namespace {

constexpr int kMaxLinks = 40;  // the kernel's own limit on links in one lookup

std::string user_name(uid_t uid) {
  std::array<char, 1024> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {};
  }
  return found->pw_name;
}

std::string group_name(gid_t gid) {
  std::array<char, 1024> buffer{};
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {};
  }
  return found->gr_name;
}

NotRootOnly not_root_only_as(const std::string& path, const struct stat& status,
                             NotRootOnly::Why why) {
  NotRootOnly found{path, why, status.st_uid, status.st_gid, {}, {}};
  if (why == NotRootOnly::Why::GroupWritable) {
    found.group_name = group_name(status.st_gid);
  } else {
    found.owner_name = user_name(status.st_uid);
  }
  return found;
}

// Why a folder or file may be changed by another user than root; `sticky_allowed` for a
// folder above, where a sticky one counts as root's.
std::optional<NotRootOnly> changeable_by_others(const std::string& path, const struct stat& status,
                                                bool sticky_allowed) {
  if (status.st_uid != 0) return not_root_only_as(path, status, NotRootOnly::Why::Owner);
  if (sticky_allowed && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0) {
    return std::nullopt;
  }
  if ((status.st_mode & S_IWOTH) != 0) {
    return not_root_only_as(path, status, NotRootOnly::Why::OthersWritable);
  }
  if ((status.st_mode & S_IWGRP) != 0) {
    return not_root_only_as(path, status, NotRootOnly::Why::GroupWritable);
  }
  return std::nullopt;
}

std::string joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.ends_with('/')) path += '/';
  return path.append(name);
}

std::string parent_of(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

void push_front_components(std::deque<std::string>& pending, std::string_view path) {
  std::deque<std::string> components;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) components.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  pending.insert(pending.begin(), components.begin(), components.end());
}

// Why the folder a file goes into is not root's alone; nothing when it is, or is not there.
std::optional<NotRootOnly> folder_not_root_only(const std::string& folder) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) return std::nullopt;
  return changeable_by_others(folder, status, false);
}

// A path walked from "/" a name at a time, each link followed, each folder and link on the
// way checked, until something is not root's alone or the walk ends.
class Walk {
 public:
  Walk(std::deque<std::string> names, RootUse use) : pending_(std::move(names)), use_(use) {}

  std::optional<NotRootOnly> walk() {
    struct stat status {};
    if (::lstat("/", &status) != 0) return std::nullopt;
    if (auto found = changeable_by_others("/", status, !pending_.empty())) return found;
    while (!done_ && !pending_.empty()) step();
    // A path that named a folder itself ("/", "..") ends there.
    return done_ ? found_ : folder_not_root_only(folder_);
  }

 private:
  void finish(std::optional<NotRootOnly> found) {
    done_ = true;
    found_ = std::move(found);
  }

  void step() {
    const std::string name = std::move(pending_.front());
    pending_.pop_front();
    if (name == ".") return;
    if (name == "..") {
      folder_ = parent_of(folder_);
      return;
    }
    const std::string next = joined(folder_, name);
    const bool last = pending_.empty();
    struct stat status {};
    if (::lstat(next.c_str(), &status) != 0) {
      // Nothing there yet: a file to be written, or a folder to be made, goes into the
      // folder reached, which must then be root's alone; for anything else the use fails.
      finish(last && use_ != RootUse::ReadFile ? folder_not_root_only(folder_) : std::nullopt);
    } else if (S_ISLNK(status.st_mode)) {
      follow(next, status);
    } else if (S_ISDIR(status.st_mode) && (!last || use_ == RootUse::Folder)) {
      if (auto found = changeable_by_others(next, status, !last)) finish(std::move(found));
      folder_ = next;
    } else if (last && use_ != RootUse::ReadFile) {
      finish(folder_not_root_only(folder_));  // replaced in its folder, whoever owns it
    } else if (last && (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode))) {
      finish(changeable_by_others(next, status, false));
    } else {
      // Not a folder on the way, or a device or a socket to be read: the use fails for
      // that, and nothing is ever opened of it.
      finish(std::nullopt);
    }
  }

  void follow(const std::string& link, const struct stat& status) {
    if (status.st_uid != 0) {
      finish(not_root_only_as(link, status, NotRootOnly::Why::LinkOwner));
      return;
    }
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (++links_ > kMaxLinks || length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
      finish(std::nullopt);  // the use fails for that
      return;
    }
    const std::string_view text(target.data(), static_cast<std::size_t>(length));
    push_front_components(pending_, text);
    if (text.front() == '/') folder_ = std::string(1, '/');
  }

  std::deque<std::string> pending_;
  RootUse use_;
  // What the path resolved to so far: a real folder, no link in it, checked.
  std::string folder_ = std::string(1, '/');
  int links_ = 0;
  bool done_ = false;
  std::optional<NotRootOnly> found_;
};

}  // namespace

std::optional<NotRootOnly> not_root_only(const std::string& path, RootUse use) {
  if (::geteuid() != 0 || path.empty()) return std::nullopt;
  std::deque<std::string> names;
  push_front_components(names, path);
  if (path.front() != '/') {
    const std::optional<std::string> folder = current_folder();
    if (!folder) return std::nullopt;
    push_front_components(names, *folder);
  }
  return Walk(std::move(names), use).walk();
}

}  // namespace quorlix::platform
