#pragma once
// What a run as root may use: only files and folders that only root can change, as sshd's
// StrictModes, cron's check of a crontab's owner and logrotate's of its folders have it.
// A folder another user may change can have a link swapped in, a root-only file linked
// into it or a configuration of that user's making read from it, between any look and the
// use; a root run then writes root's files, or prints them into a bulletin anyone may read.
//
// So a root run takes a path only when the file or folder it names, every folder above it
// and every link on the way belong to root and no one else may write them. A sticky folder
// above (the system's temporary folder) counts as root's: no one else can rename or remove
// the root's folder or file in it that comes next. The folder a file is written into must
// be root's alone, sticky or not. Every other run, and every run on Windows, may use any
// path: the system's own permissions and rules for links in shared folders
// (fs.protected_symlinks) apply there.

#include <cstdint>
#include <optional>
#include <string>

namespace quorlix::platform {

struct NotRootOnly {
  enum class Why {
    Owner,           // owned by `owner`
    GroupWritable,   // its group `group` may write it
    OthersWritable,  // every user may write it
    LinkOwner,       // a link owned by `owner`
  };
  std::string path;  // the file, folder or link concerned
  Why why = Why::Owner;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::string owner_name;  // as the system names them; empty where it has no name
  std::string group_name;
};

enum class RootUse {
  ReadFile,       // a file read: it must be root's alone too
  WriteInFolder,  // a file replaced in its folder, or made there: the folder must be root's
  Folder,         // a folder of the program's own, there or to be made
};

// Why a run as root may not use `path` as `use` says; nothing when it may, when the run is
// not root's, or where a part of the path is missing or not what it must be (the use then
// fails for that reason). Links are followed, each one checked.
std::optional<NotRootOnly> not_root_only(const std::string& path, RootUse use);

}  // namespace quorlix::platform
