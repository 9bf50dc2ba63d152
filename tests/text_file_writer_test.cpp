// The bulletin's text-mode stream: every LF written as CR LF, every other byte unchanged,
// however the pieces fall against the write buffer.

#include "bulletin/text_file_writer.h"

#include "platform/replacement_file.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

struct WriterCase {
  const char* name;
  std::vector<std::string> pieces;
};

std::string crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(TextFileWriterTest, WritesLfAsCrLfAcrossTheBuffer) {
  // Each piece as one write; a line of 100 bytes ends before, on and after 64 KiB.
  std::string long_lines;
  for (int i = 0; i < 2000; ++i)
    long_lines += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
  const WriterCase cases[] = {
      {"empty", {}},
      {"bytes passed as they are", {"A\rB\x1b[0m\xcd\x1a\xff"}},
      {"lone and repeated LFs", {"\n", "\n\n", "x\n", "\ny", "\r\n"}},
      {"one piece larger than the buffer", {long_lines}},
      {"many pieces around the buffer's end",
       {std::string(65533, 'x'), "\n", "ab\n", "\n\n", std::string(65534, 'y'), "\n"}},
      {"an LF with one place left", {std::string(65535, 'x'), "\n", "z"}},
      {"a piece of LFs only, larger than the buffer", {std::string(40000, '\n'), "end"}},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::optional<platform::ReplacementFile> file =
        platform::ReplacementFile::create(dir.file("OUT"));
    ASSERT_TRUE(file.has_value());
    TextFileWriter writer(*file);
    std::string all;
    for (const std::string& piece : c.pieces) {
      writer.write(piece);
      all += piece;
    }
    ASSERT_TRUE(writer.finish());
    EXPECT_TRUE(SameBytes(crlf(all), read_file(dir.file("OUT"))));
  }
}

}  // namespace
}  // namespace quorlix::test
