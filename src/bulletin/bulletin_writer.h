#pragma once
// A pair of bulletins built from a ranking: `Pelmos` (plain) and `PelmosG` (colour), or
// the window's `PelmosW` and `PelmosWG`.
//
// Each listed file is read again from the filebase by its record number, once for both
// bulletins and before either is replaced, so the name, date and description are as the
// BBS holds them now, beside the count the scan saw. A record that no longer holds the file
// the scan ranked (the BBS packed or sorted its filebase meanwhile) stops the writing: its
// name would stand beside another file's count. A bulletin is replaced whole or not at all.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "bulletin/bulletin_style.h"
#include "bulletin/listed_records.h"
#include "config/bbs_settings.h"
#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "platform/local_time.h"
#include "platform/replacement_file.h"
#include "platform/system_error.h"
#include "rules/time_zone_rules.h"
#include "rules/wait_budget.h"

namespace quorlix {

struct BulletinInputs {
  const RankTable& table;
  std::uint16_t entry_count;
  const BbsSettings& settings;
  const Filebase& filebase;
  const BulletinPair& pair = kTopDownloads;
  std::string_view title = kTopDownloadsTitle;  // after the BBS's name and a space
  // Written centred where the first entry would stand when no slot is filled; empty for
  // none (the top downloads have always shown an empty list as nothing between the
  // rules).
  std::string_view empty_list = {};
};

struct BulletinOutput {
  platform::Clock& clock;
  const platform::LocalTime& local_time;
  std::string directory = ".";
  WaitBudget* wait = nullptr;  // for a rename that a caller holding the old bulletin stops
};

// What a bulletin's replacement did that an operator should know.
struct BulletinNote {
  // Written in place, not through a temporary file: the folder and the system's reason.
  std::optional<platform::ReplacementFile::InPlace> in_place;
  // The old bulletin's access list could not be carried over (Windows): why.
  std::optional<platform::SystemError> access_list_not_kept;
};

struct BulletinsResult {
  enum class Outcome {
    Written,
    FilebaseLocked,      // a listed record stayed locked past the run's wait
    FilebaseReadFailed,  // the system refused to read a listed record: `read_error`
    FilebaseChanged,     // a listed record is gone, or holds another file: `changed_record`
    OpenFailed,          // `style`'s bulletin could not be started: `replacement`
    WriteFailed,         // `style`'s bulletin could not be written whole: `replacement`
  };
  Outcome outcome = Outcome::Written;
  BulletinStyle style = BulletinStyle::Plain;
  platform::ReplacementError replacement;
  platform::SystemError read_error;
  std::uint32_t changed_record = 0;
  bool changed_record_gone = false;  // the file no longer holds it whole
  // Of each bulletin started, by style (Plain, then Ansi).
  std::array<BulletinNote, 2> notes;
};

// Reads the listed records into `listed`, then writes the plain and the colour bulletin of
// the pair into the output directory, each with its own time stamp. The colour one is not
// touched when the plain one failed, and neither when a listed record could not be read as
// the file the scan ranked.
BulletinsResult write_bulletins(const BulletinInputs& inputs, const BulletinOutput& output,
                                ListedRecords& listed);

// The 25-character time stamp, "Sun Jan  1 00:00:00 2026\n".
std::string time_stamp(const CalendarTime& time);

// A date of the last download: "03/05/94" month first, "05/03/94" day first.
std::string download_date(const CalendarTime& time, DateOrder order);

}  // namespace quorlix
