/*
 * Builds the texts that carry a value: console messages, standard error lines and the reasons that
 * go into those lines. The functions keep no state and return a string of their own, or a
 * ProgressLine, so nothing returned refers to the arguments. Console messages carry their own line
 * ends. The reason and warning functions return bare fragments, which failure_line() and
 * warning_line() then wrap with the program's name and an LF. A new reason should therefore read
 * well after "<what>: " and have no line end.
 */
#include "app/messages.h"

#include <algorithm>
#include <cstdio>

namespace quorlix::messages {

namespace {

// Takes three parts because most texts are a value between two fixed pieces. Longer texts append
// to the result, and texts that begin with a value pass "" as `before`.
std::string joined(std::string_view before, std::string_view middle, std::string_view after) {
  std::string text;
  text.reserve(before.size() + middle.size() + after.size());
  return text.append(before).append(middle).append(after);
}

}  // namespace

// Said for whatever reason the settings could not be read; the reason itself goes to standard
// error.
std::string unable_to_open(std::string_view path) {
  return joined("Unable to open ", path, "\n\r");
}

// Once printed through a text-mode stream, which wrote its LF as CR LF.
std::string error_opening_filebase(std::string_view path) {
  return joined("Error opening filebase ", path, "\r\n");
}

std::string filebase_locked(std::string_view path) {
  return joined("\rFilebase locked by another program: ", path, "\n\r");
}

std::string error_reading_filebase(std::string_view path) {
  return joined("\rError reading filebase ", path, "\n\r");
}

std::string filebase_changed(std::string_view path) {
  return joined("\rFilebase changed while it was read: ", path, "\n\r");
}

namespace {

// "pelmos" of "Pelmos": the console messages have always named the bulletins so.
std::string lower_case(std::string_view name) {
  std::string lower(name);
  // Changes A to Z alone and leaves other bytes as they are, so the result depends on no locale
  // and bytes above 127 are never passed to a character function as negative values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

}  // namespace

// The name is compared as given, before it is lowered, so the caller must pass it in the spelling
// of kTopDownloads for the bare LF to be chosen.
std::string bulletin_open_failure(std::string_view file_name) {
  // No CR after the colour bulletin's LF: the BBS's callers have always seen it so.
  return joined("Unable to open output file ", lower_case(file_name),
                file_name == kTopDownloads.colour_name ? "\n" : "\n\r");
}

std::string bulletin_write_failure(std::string_view file_name) {
  return joined("Unable to write output file ", lower_case(file_name), "\n\r");
}

std::string history_unreadable(std::string_view folder) {
  return joined("Unable to open history folder ", folder, "\n\r");
}

std::string history_unwritable(std::string_view path) {
  return joined("Unable to write history ", path, "\n\r");
}

// A fragment without a line end: run() passes it to Report::why() with the variable's name in
// front.
std::string bad_window_days(std::string_view value) {
  return joined("\"", value, "\" is not a number of days from 1 to 366");
}

// Divides by `record_count`, so zero must not reach it. Record 23 of 40 gives 2300 / 40 = 57,
// remainder 20: an exact half on an odd number, so 58. Record 1 of 8 gives 12, remainder 4: an
// exact half on an even number, so it stays 12.
ProgressLine progress_line(std::uint64_t record_number, std::uint32_t record_count) {
  // Exact integer rounding: the floating-point form misplaces exact halves such as 57.5.
  const std::uint64_t scaled = record_number * 100;
  std::uint64_t percent = scaled / record_count;
  // The remainder is below a 32-bit count, so doubling it cannot overflow 64 bits.
  const std::uint64_t twice_remainder = 2 * (scaled % record_count);
  if (twice_remainder > record_count || (twice_remainder == record_count && percent % 2 == 1)) {
    ++percent;
  }
  ProgressLine line;
  const int length =
      std::snprintf(line.bytes.data(), line.bytes.size(), "\rFilebase scan progress: %02llu%%",
                    static_cast<unsigned long long>(percent));
  // snprintf returns the length it wanted to write, or a negative number on failure. The clamp
  // turns a failure into an empty line and keeps the size within the array, less its terminating
  // zero.
  line.size = std::min(static_cast<std::size_t>(std::max(length, 0)), line.bytes.size() - 1);
  return line;
}

std::string version_line() { return joined("quorlix ", QUORLIX_VERSION, "\n"); }

// Adds the line end itself, so `why` must come without one.
std::string failure_line(std::string_view what, std::string_view why) {
  return joined("quorlix: ", what, ": ").append(why).append("\n");
}

std::string warning_line(std::string_view text) { return joined("quorlix: warning: ", text, "\n"); }

// The seconds are the waiting budget of the whole run, not the time spent on this one file.
std::string locked(std::uint64_t waited_seconds) {
  return "kept locked by another program past the run's " + std::to_string(waited_seconds) +
         " seconds of waiting";
}

// With QUORLIX_DRIVE_C and /srv/c this reads "not found in the folder QUORLIX_DRIVE_C names,
// /srv/c".
std::string drive_missing(std::string_view variable, std::string_view folder) {
  return joined("not found in the folder ", variable, " names, ").append(folder);
}

std::string drive_ambiguous(std::string_view variable, std::string_view folder) {
  return joined("two files in the folder ", variable, " names, ")
      .append(folder)
      .append(", answer to it, their names differing only in case");
}

std::string fewer_records(std::uint64_t found, std::uint64_t counted) {
  return "it ended after " + std::to_string(found) + " whole records, before the " +
         std::to_string(counted) +
         " counted when it was opened: records were moved or removed while it was read";
}

std::string record_gone(std::uint64_t record_number) {
  return "record " + std::to_string(record_number) +
         ", which the scan ranked, is no longer there: records were moved or removed while it "
         "was read";
}

std::string record_holds_another_file(std::uint64_t record_number) {
  return "record " + std::to_string(record_number) +
         " holds another file than the scan ranked there: records were moved while it was read";
}

// For "20abc" this reads: number-of-files "20abc" read as 20: what follows its digits is ignored.
std::string entries_text_ignored(std::string_view argument, unsigned value) {
  return joined("number-of-files \"", argument, "\" read as ")
      .append(std::to_string(value))
      .append(": what follows its digits is ignored");
}

std::string history_set_aside(std::string_view path, std::string_view as) {
  return joined("", path, ": set aside as ").append(as);
}

std::string history_not_set_aside(std::string_view path, std::string_view reason) {
  return joined("", path, ": could not be set aside (").append(reason).append(")");
}

// `why` must be a predicate that follows "the history", as kHistoryDamaged does: "the history was
// damaged; it starts anew today".
std::string history_starts_anew(std::string_view folder, std::string_view why) {
  return joined("", folder, ": the history ").append(why).append("; it starts anew today");
}

std::string history_not_removed(std::string_view path, std::string_view reason) {
  return joined("", path, ": no longer needed, but could not be removed (")
      .append(reason)
      .append(")");
}

std::string not_root_only(const platform::NotRootOnly& found) {
  const auto named = [](std::string_view what, const std::string& name, std::uint32_t id) {
    const std::string number = std::string(what) + " " + std::to_string(id);
    // An id without a known name stands alone, as "uid 1000"; with a name it becomes "bbs (uid
    // 1000)".
    return name.empty() ? number : name + " (" + number + ")";
  };
  std::string whose;
  switch (found.why) {
    case platform::NotRootOnly::Why::Owner:
      whose = "owned by " + named("uid", found.owner_name, found.owner);
      break;
    case platform::NotRootOnly::Why::GroupWritable:
      whose = "writable by the group " + named("gid", found.group_name, found.group);
      break;
    case platform::NotRootOnly::Why::OthersWritable:
      whose = "writable by every user";
      break;
    // Here the owner is that of the link itself, so the text says so and does not blame the file
    // it leads to.
    case platform::NotRootOnly::Why::LinkOwner:
      whose = "a link owned by " + named("uid", found.owner_name, found.owner);
      break;
  }
  return whose +
         ": a run as root uses only what only root can change; run quorlix as the BBS's user, "
         "as the systemd unit does";
}

std::string access_list_not_kept(std::string_view bulletin, std::string_view reason) {
  return joined("", bulletin, ": its access list could not be carried over (")
      .append(reason)
      .append("): it now has its folder's");
}

std::string written_in_place(std::string_view bulletin, std::string_view folder,
                             std::string_view reason) {
  return joined("", bulletin, " written in place, since no new file can be made in ")
      .append(folder)
      .append(" (")
      .append(reason)
      .append("): a caller reading it meanwhile could see it cut short");
}

}  // namespace quorlix::messages
