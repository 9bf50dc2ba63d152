#pragma once
// Everything a run keeps from step to step, in one object: made once, passed down, and of
// one fixed size whatever the filebase's (about 5 MB), but for the download history's
// arrays of every file's count. The program keeps it in static storage, where the pages
// a run does not touch (a short bulletin's records) cost nothing.

#include <optional>

#include "bulletin/listed_records.h"
#include "config/bbs_settings.h"
#include "filebase/exclusion_list.h"
#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "platform/process.h"
#include "rules/wait_budget.h"

namespace quorlix {

struct RunState {
  std::optional<BbsSettings> settings;
  Filebase filebase;  // with the block the scan reads into
  ExclusionList exclusions;
  Ranking ranking;
  RankTable table;
  ListedRecords listed;  // of the pair being written
  // The window bulletins' own, when the run keeps the download history.
  Ranking window_ranking;
  RankTable window_table;
  // The run's one budget of waiting for files another program keeps busy.
  WaitBudget wait{{}, &platform::pause_for};
};

}  // namespace quorlix
