#pragma once
// The few changes the program makes to a folder of its own, the history's: making it,
// setting a file aside under another name, and removing a file it no longer needs.
// Each fails with the system's reason and follows no link at the name it changes.

#include <optional>
#include <string>

#include "platform/root_only.h"
#include "platform/system_error.h"

namespace quorlix::platform {

// Makes the folder `path`, its parent being there already; true when it is there now. For
// a root run, false with `not_root_only` set where the folder, or one above it, is not
// root's alone (platform/root_only.h), looked at before it is made and after.
bool make_folder(const std::string& path, SystemError& error,
                 std::optional<NotRootOnly>& not_root_only);

// Renames `from` to `to`, which must not exist yet.
bool rename_to_new_name(const std::string& from, const std::string& to, SystemError& error);

// Removes the file `path` (a link itself, never what it names).
bool remove_file(const std::string& path, SystemError& error);

}  // namespace quorlix::platform
