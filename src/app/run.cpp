#include "app/run.h"

#include <optional>

#include "app/entry_count.h"
#include "bulletin/bulletin_writer.h"
#include "config/bbs_settings.h"
#include "filebase/exclusion_list.h"
#include "filebase/filebase.h"
#include "filebase/rank_table.h"
#include "filebase/scan.h"
#include "platform/wait_budget.h"

namespace quorlix {

namespace {

constexpr std::string_view kBanner = "\n\rQuorlix - Top Downloaded bulletin generator\n\r\n\r";
constexpr std::string_view kUsage =
    "Usage: Quorlix pathname-to-kwix-dat number-of-files [IDs-to-exclude..]\n\r";
constexpr std::string_view kBadEntries =
    "Incorrect entries value (has to be between 1 and 5000)\n\r";
constexpr std::string_view kBadExclusions =
    "Incorrect exclusion IDs (at most 20 IDs of at most 4 characters)\n\r";

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

}  // namespace

int run(std::span<const std::string_view> arguments, const RunEnvironment& environment) {
  platform::Console& console = environment.console;
  platform::run_wait_budget() = platform::WaitBudget();
  console.write(kBanner);
  if (arguments.size() < 2) {
    console.write(kUsage);
    return kFailure;
  }

  const std::string config_path(arguments[0]);
  const std::optional<BbsSettings> settings = read_bbs_settings(config_path);
  if (!settings) {
    console.write("Unable to open " + config_path + "\n\r");
    return kFailure;
  }

  // The run's large state lives in static storage, the same size for every filebase.
  static Filebase filebase;
  if (!filebase.open(settings->filebase_path, console)) return kFailure;

  const std::optional<std::uint16_t> entry_count = parse_entry_count(arguments[1]);
  if (!entry_count) {
    console.write(kBadEntries);
    filebase.close();
    return kFailure;
  }

  static ExclusionList exclusions;
  if (!fill_exclusion_list(arguments.subspan(2), exclusions)) {
    console.write(kBadExclusions);
    filebase.close();
    return kFailure;
  }

  static RankTable table;
  if (!scan_filebase(filebase, *entry_count, exclusions, table, console)) {
    filebase.close();
    return kFailure;
  }

  const BulletinInputs inputs{table, *entry_count, *settings, filebase};
  const BulletinOutput output{console, environment.clock, environment.output_directory};
  const bool written = write_bulletins(inputs, output);
  filebase.close();
  return written ? kSuccess : kFailure;
}

}  // namespace quorlix
