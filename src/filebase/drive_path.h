#pragma once
// DOS drive paths on a host that keeps the BBS's drives as folders.
//
// A BBS that runs inside a DOS emulator names its files by DOS paths ("C:\BBS\FILES.DAT")
// while the emulator keeps each drive in a host folder whose names may be in any case
// ("/srv/bbs/c/bbs/files.dat"). QUORLIX_DRIVE_A to QUORLIX_DRIVE_Z name those folders.
// A path on a drive whose variable is set is looked up inside the folder the way the
// emulator would: each component matched regardless of ASCII letter case, an exact match
// first, and never a guess between two names that differ only in case. Every other path
// is left exactly as it is, so nothing changes for anyone who sets no variable.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlix {

// The value of the environment variable `name`; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The names in a folder, without "." and ".."; nothing when it cannot be listed.
using FolderListing =
    std::function<std::optional<std::vector<std::string>>(const std::string& folder)>;

struct DrivePath {
  enum class Outcome {
    NotTranslated,  // no drive letter, or no folder set for its drive: open the path as given
    Found,          // the path names an entry inside the drive's folder
    Missing,        // a component matches no entry, or a file stands where a folder must
    Ambiguous,      // a component matches two or more entries that differ only in case
    Malformed,      // an empty component: a doubled or trailing separator
  };

  Outcome outcome = Outcome::NotTranslated;
  // The path to open: the given path itself when not translated, the host path when
  // found, empty otherwise.
  std::string host_path;
  // The drive's folder and the variable that names it, when the path is on a mapped drive.
  std::string drive_folder;
  std::string drive_variable;

  bool openable() const { return outcome == Outcome::NotTranslated || outcome == Outcome::Found; }
};

// Translates `path` with the drive folders that `lookup` gives, whose names `list`
// gives. Only the drive letter (either case) and the colon are looked at before
// deciding; the rest is resolved inside the folder, "\" and "/" both separating
// components. A leading separator after the colon and its absence both mean the drive's
// root: there is no current directory per drive. "." stays where it is and ".." goes up,
// but never above the drive's folder.
DrivePath translate_drive_path(std::string_view path, const EnvironmentLookup& lookup,
                               const FolderListing& list);

// The same with the process's environment and the host's folders.
DrivePath translate_drive_path(std::string_view path);

}  // namespace quorlix
