#include "filebase/drive_path.h"

#include <vector>

#include "platform/host_lookup.h"

namespace quorlix {

namespace {

constexpr std::string_view kDriveVariablePrefix = "QUORLIX_DRIVE_";

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Only ASCII letters fold: bytes above 0x7F are letters of whatever code page the names
// were written in, whose upper and lower cases are not 0x20 apart, so they match exactly.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string joined(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (const std::string& name : components) {
    if (path.back() != '/') path += '/';
    path += name;
  }
  return path;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

struct EntryMatch {
  DrivePath::Outcome outcome = DrivePath::Outcome::Missing;
  std::string name;
};

// Finds the entry of `folder` that the DOS name `wanted` means.
EntryMatch find_entry(const FolderListing& list, const std::string& folder,
                      std::string_view wanted) {
  const std::optional<std::vector<std::string>> names = list(folder);
  if (!names) return {};
  int folded_count = 0;
  std::string folded_name;
  for (const std::string& name : *names) {
    if (name == wanted) return {DrivePath::Outcome::Found, std::string(wanted)};
    if (equal_ignoring_ascii_case(name, wanted) && ++folded_count == 1) folded_name = name;
  }
  // Two names that differ only in case are two files on the host but one name to DOS;
  // choosing either could rank the wrong filebase.
  if (folded_count > 1) return {DrivePath::Outcome::Ambiguous, {}};
  if (folded_count == 1) return {DrivePath::Outcome::Found, std::move(folded_name)};
  return {};
}

}  // namespace

DrivePath translate_drive_path(std::string_view path, const EnvironmentLookup& lookup,
                               const FolderListing& list) {
  if (path.size() < 2 || !is_ascii_letter(path[0]) || path[1] != ':') {
    return {DrivePath::Outcome::NotTranslated, std::string(path), {}, {}};
  }
  const std::string variable = std::string(kDriveVariablePrefix) + ascii_upper(path[0]);
  const std::optional<std::string> root = lookup(variable);
  if (!root || root->empty()) return {DrivePath::Outcome::NotTranslated, std::string(path), {}, {}};

  // The plain open sees the path only up to a NUL byte; so does the translation.
  std::string_view rest = path.substr(2);
  rest = rest.substr(0, rest.find('\0'));
  if (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);

  DrivePath result;
  result.drive_folder = *root;
  result.drive_variable = variable;
  const auto ending = [&result](DrivePath::Outcome outcome, std::string host_path) {
    result.outcome = outcome;
    result.host_path = std::move(host_path);
    return result;
  };
  std::vector<std::string> components;
  for (;;) {
    const std::size_t end = rest.find_first_of("\\/");
    const std::string_view component = rest.substr(0, end);
    if (component.empty()) return ending(DrivePath::Outcome::Malformed, {});
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (component != ".") {
      EntryMatch match = find_entry(list, joined(*root, components), component);
      if (match.outcome != DrivePath::Outcome::Found) return ending(match.outcome, {});
      components.push_back(std::move(match.name));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  return ending(DrivePath::Outcome::Found, joined(*root, components));
}

DrivePath translate_drive_path(std::string_view path) {
  return translate_drive_path(path, platform::environment_variable, [](const std::string& folder) {
    return platform::folder_entry_names(folder);
  });
}

}  // namespace quorlix
