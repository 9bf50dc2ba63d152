#pragma once
// What the fuzz targets share: stopping at the first broken invariant, and a scratch
// folder for the files a run reads and writes.
//
// A breach traps rather than returning an error, so that libFuzzer records the input and
// the replay of the corpus fails loudly in the regular build.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorlix::fuzz {

// Prints `what` and stops the process.
[[noreturn]] void breach(const char* what);

inline void require(bool holds, const char* what) {
  if (!holds) breach(what);
}

// The fuzzer's bytes as characters, for the program's char-based interfaces.
inline std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A folder made once per process, removed with its content when the process exits. It
// lives in memory where the machine offers that and this user may write there (/dev/shm),
// so that the bulletins' syncs cost nothing; otherwise in $TMPDIR (or /tmp).
const std::string& scratch_directory();

// Sets the environment variable `name` to `value`, or unsets it. Windows keeps no
// variable set to nothing, so there an empty value unsets it.
void set_environment(const char* name, const std::optional<std::string>& value);

// Writes `bytes` as the whole content of `path`; breaches on any failure.
void write_whole_file(const std::string& path, std::string_view bytes);
// The content of `path`; breaches when it cannot be read.
std::string read_whole_file(const std::string& path);
// The names in `directory`, sorted, without "." and "..".
std::string list_names(const std::string& directory);

}  // namespace quorlix::fuzz
