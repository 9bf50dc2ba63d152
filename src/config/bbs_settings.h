#pragma once
// What the program takes from the BBS's main configuration file.
//
// The file is a text file read by line position: line 41 names the filebase, line 61 is
// the BBS's name and the first character of line 183 tells the date order. The file
// belongs to the BBS and is only ever read, without a lock.

#include <optional>
#include <string>

#include "config/text_mode_reader.h"
#include "platform/system_error.h"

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
  };
  Reason reason = Reason::System;
  platform::SystemError error;
};

// Opens the file at `config_path` read-only and reads it; nothing when it cannot be
// opened or read to its end, with `error` saying why.
std::optional<BbsSettings> read_bbs_settings(const std::string& config_path, SettingsError& error);

}  // namespace quorlix
