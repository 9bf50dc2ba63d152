#pragma once
// What the program takes from the BBS's main configuration file.
//
// The file is a text file read by line position: line 41 names the filebase, line 61 is
// the BBS's name and the first character of line 183 tells the date order. The file
// belongs to the BBS and is only ever read, without a lock.

#include <optional>
#include <string>

#include "config/text_mode_reader.h"
#include "platform/root_only.h"
#include "platform/system_error.h"
#include "rules/wait_budget.h"

namespace quorlix {

enum class DateOrder { MonthFirst, DayFirst };

struct BbsSettings {
  // Line 41 less its last character, with ".DAT" appended when it holds none. Kept
  // whole even when the suffix makes it longer than the 59 characters the line's read
  // can take, so that the file the configuration names is the file opened.
  std::string filebase_path;
  // Line 61 less its last character: at most 38 characters.
  std::string bbs_name;
  DateOrder date_order = DateOrder::DayFirst;
};

// Reads the configuration from `reader` with the BBS's 183 line reads.
BbsSettings parse_bbs_settings(TextModeReader& reader);

// Why the configuration could not be read.
struct SettingsError {
  enum class Reason {
    System,          // the OS refused to open or to read it: `error` says why
    Folder,          // the path names a folder
    NotRegularFile,  // a device or a socket
    Locked,          // another program kept it locked past the run's wait
    NotRootOnly,     // a root run's path that another user could change
  };
  Reason reason = Reason::System;
  platform::SystemError error;
  std::optional<platform::NotRootOnly> not_root_only;
};

// Opens the file at `config_path` read-only and reads it; nothing when it cannot be
// opened or read to its end, with `error` saying why. A read another program's lock
// stops is tried again within `wait`, if given.
std::optional<BbsSettings> read_bbs_settings(const std::string& config_path, SettingsError& error,
                                             WaitBudget* wait = nullptr);

}  // namespace quorlix
