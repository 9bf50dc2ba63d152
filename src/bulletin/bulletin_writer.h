#pragma once
// The two bulletins built from the ranking: `Pelmos` (plain) and `PelmosG` (colour).
//
// Each listed file is read again from the filebase by its record number, so the name,
// date and description are as the BBS holds them now, beside the count the scan saw. A
// bulletin is replaced whole or not at all.

#include <cstdint>
#include <string>

#include "bulletin/bulletin_style.h"
#include "config/bbs_settings.h"
#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "platform/console.h"
#include "platform/local_time.h"

namespace quorlix {

struct BulletinInputs {
  const RankTable& table;
  std::uint16_t entry_count;
  const BbsSettings& settings;
  const Filebase& filebase;
};

struct BulletinOutput {
  platform::Console& console;
  platform::Clock& clock;
  std::string directory = ".";
};

// Writes `Pelmos`, then `PelmosG`, into the output directory, with the console messages
// of the writing step. False, after the one message of the failure, when a bulletin
// could not be opened or written, or the BBS kept a listed record locked (the bulletin
// being written then stays as it was); `PelmosG` is not touched when `Pelmos` failed.
bool write_bulletins(const BulletinInputs& inputs, const BulletinOutput& output);

// The 25-character time stamp, "Sun Jan  1 00:00:00 2026\n".
std::string time_stamp(const platform::CalendarTime& time);

// A date of the last download: "03/05/94" month first, "05/03/94" day first.
std::string download_date(const platform::CalendarTime& time, DateOrder order);

}  // namespace quorlix
