// The command line as quorlix.exe receives it on Windows: split by the program's own rule,
// its arguments in the OEM code page, and the configuration path opened as typed.

#include <windows.h>

#include <string>

#include "platform/windows_names.h"
#include "test_support_windows.h"

namespace quorlix::test {
namespace {

// The first argument comes back byte for byte in the message of a configuration that
// cannot be opened, which shows how the line was split and encoded.
TEST(CommandLineWindowsTest, ProgramSplitsItsLineByItsOwnRule) {
  struct Case {
    const char* name;
    std::wstring arguments;  // the line after the program's name
    std::string first;       // the first argument, as the program saw it
  };
  const Case cases[] = {
      {"folder path with spaces", L"\"C:\\No Such BBS\\KWIX.DAT\" 20", "C:\\No Such BBS\\KWIX.DAT"},
      {"escaped quote", L"\"A\\\"B\" 20", "A\"B"},
      {"backslash before a quote outside quotes", L"A\\\"B 20", "A\\\"B"},
      {"escaped backslash", L"\"A\\\\B\" 20", "A\\B"},
      {"tabs between arguments", L"\tNOWHERE.DAT\t20", "NOWHERE.DAT"},
      {"code page 437 letters", L"\u00c4\u00e9\u00bd.DAT 20", "\x8e\x82\xab.DAT"},
      {"no OEM byte for the letter", L"\u0141\u00f3d\u017a.DAT 20",
       "?\xa2"
       "d?.DAT"},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result =
        run_quorlix_command_line(c.arguments, {.working_directory = dir.path()});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(
        SameBytes(std::string(kBanner) + "Unable to open " + c.first + "\n\r", result.output));
  }
}

// A name with a letter the OEM code page lacks still opens as typed.
TEST(CommandLineWindowsTest, ConfigurationPathOpensAsTyped) {
  const TempDir dir;
  const std::wstring config = platform::windows_path(dir.file("")) + L"\u0141\u00f3d\u017a.DAT";
  write_file(dir.file("FILES.DAT"), make_filebase({5}));
  const HANDLE file = ::CreateFileW(config.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string content = make_config("FILES", "Typed BBS", "0");
  DWORD written = 0;
  ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  ::CloseHandle(file);

  const ProcessResult result =
      run_quorlix_command_line(L"\u0141\u00f3d\u017a.DAT 20", {.working_directory = dir.path()});
  EXPECT_EQ(result.exit_status, 0) << escaped(result.output);
  EXPECT_NE(read_file(dir.file("Pelmos")).find("Typed BBS"), std::string::npos);
}

}  // namespace
}  // namespace quorlix::test
