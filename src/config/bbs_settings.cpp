#include "config/bbs_settings.h"

#include <array>
#include <string_view>

#include "platform/read_only_file.h"

namespace quorlix {

namespace {

constexpr int kReadCount = 183;
constexpr int kFilebasePathRead = 41;
constexpr int kBbsNameRead = 61;
constexpr std::size_t kScratchSize = 80;
constexpr std::size_t kFilebasePathSize = 60;
constexpr std::size_t kBbsNameSize = 40;
constexpr std::string_view kFilebaseSuffix = ".DAT";

// The text of a NUL-terminated buffer.
std::string c_string(std::span<const char> buffer) {
  std::string_view text(buffer.data(), buffer.size());
  return std::string(text.substr(0, text.find('\0')));
}

void drop_last_character(std::string& field) {
  if (!field.empty()) field.pop_back();
}

}  // namespace

BbsSettings parse_bbs_settings(TextModeReader& reader) {
  // Every buffer starts zeroed; a read that stores nothing leaves its buffer as it was,
  // so a field whose line is never reached stays empty, and a file that stores nothing
  // at all into the scratch buffer reads as day-first.
  std::array<char, kScratchSize> scratch{};
  std::array<char, kFilebasePathSize> filebase_path{};
  std::array<char, kBbsNameSize> bbs_name{};

  for (int read = 1; read <= kReadCount; ++read) {
    if (read == kFilebasePathRead) {
      reader.read_line(filebase_path);
    } else if (read == kBbsNameRead) {
      reader.read_line(bbs_name);
    } else {
      reader.read_line(scratch);
    }
  }

  BbsSettings settings;
  settings.date_order = scratch[0] == '0' ? DateOrder::MonthFirst : DateOrder::DayFirst;
  settings.bbs_name = c_string(bbs_name);
  drop_last_character(settings.bbs_name);
  settings.filebase_path = c_string(filebase_path);
  drop_last_character(settings.filebase_path);
  if (settings.filebase_path.find(kFilebaseSuffix) == std::string::npos) {
    settings.filebase_path += kFilebaseSuffix;
  }
  return settings;
}

std::optional<BbsSettings> read_bbs_settings(const std::string& config_path, SettingsError& error,
                                             WaitBudget* wait) {
  platform::ReadOnlyFile::OpenError open_error;
  std::optional<platform::ReadOnlyFile> file = platform::ReadOnlyFile::open(
      config_path, platform::ReadOnlyFile::Kind::FileOrPipe, open_error, wait);
  if (!file) {
    switch (open_error.reason) {
      case platform::ReadOnlyFile::OpenError::Reason::Folder:
        error = {SettingsError::Reason::Folder, {}, {}};
        break;
      case platform::ReadOnlyFile::OpenError::Reason::NotRegularFile:
        error = {SettingsError::Reason::NotRegularFile, {}, {}};
        break;
      case platform::ReadOnlyFile::OpenError::Reason::NotRootOnly:
        error = {SettingsError::Reason::NotRootOnly, {}, open_error.not_root_only};
        break;
      case platform::ReadOnlyFile::OpenError::Reason::System:
        error = {SettingsError::Reason::System, open_error.error, {}};
        break;
    }
    return std::nullopt;
  }
  TextModeReader reader([&file](std::span<char> chunk) { return file->read(chunk); });
  BbsSettings settings = parse_bbs_settings(reader);
  file->close();
  // Lines read from a failing disk are not the board's: its name or date order could be
  // anything.
  if (const std::optional<platform::ReadResult>& failure = reader.failure()) {
    error = failure->outcome == platform::ReadResult::Outcome::Locked
                ? SettingsError{SettingsError::Reason::Locked, {}, {}}
                : SettingsError{SettingsError::Reason::System, failure->error, {}};
    return std::nullopt;
  }
  return settings;
}

}  // namespace quorlix
