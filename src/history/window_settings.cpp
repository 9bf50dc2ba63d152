/*
 * Reads the two settings through the caller's lookup, the folder first: without one, the days are
 * not even looked at.
 */
#include "history/window_settings.h"

namespace quorlix {

WindowSettingsRead read_window_settings(const VariableLookup& lookup) {
  WindowSettingsRead read;
  const std::optional<std::string> folder = lookup("QUORLIX_HISTORY");
  if (!folder || folder->empty()) return read;
  WindowSettings settings;
  settings.history_folder = *folder;
  const std::optional<std::string> days = lookup("QUORLIX_WINDOW_DAYS");
  if (days && !days->empty()) {
    // Digits only: "7 days" or "1e2" would be read as something the operator did not write.
    unsigned value = 0;
    // Three digits keep the value at 999 or less, so it cannot overflow; "007" is read as 7.
    bool digits = days->size() <= 3;
    for (const char c : *days) {
      digits = digits && c >= '0' && c <= '9';
      if (digits) value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits || value < 1 || value > kMaxWindowDays) {
      // The settings stay unset here, even though a folder was given.
      read.bad_window_days = *days;
      return read;
    }
    settings.window_days = value;
  }
  read.settings = settings;
  return read;
}

}  // namespace quorlix
