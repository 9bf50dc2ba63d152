#pragma once
// Whether a run keeps the download history and writes the bulletins of the last days, as
// the environment says: QUORLIX_HISTORY names the folder the history lives in (unset or
// empty: no history, and the run is as it always was), QUORLIX_WINDOW_DAYS how many days
// the window bulletins span (1 to 366, 7 when unset or empty).

#include <functional>
#include <optional>
#include <string>

namespace quorlix {

inline constexpr unsigned kDefaultWindowDays = 7;
inline constexpr unsigned kMaxWindowDays = 366;

struct WindowSettings {
  std::string history_folder;
  unsigned window_days = kDefaultWindowDays;
};

struct WindowSettingsRead {
  std::optional<WindowSettings> settings;  // nothing: no history kept
  // Set when QUORLIX_WINDOW_DAYS is not a number of days from 1 to 366: its value.
  std::optional<std::string> bad_window_days;
};

// The value of an environment variable; nothing when it is unset.
using VariableLookup = std::function<std::optional<std::string>(const std::string& name)>;

WindowSettingsRead read_window_settings(const VariableLookup& lookup);

}  // namespace quorlix
