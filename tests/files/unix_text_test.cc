// The file table in Unix text (--lf): a lone LF also ends a line, CR LF and
// CR still do, and a line written with CR LF ends in LF. NULs, Ctrl-Z and
// the long-line limits are as in DOS text.
#include <string>
#include <vector>

#include "support/file_table_fixture.h"

namespace kelpix::files {
namespace {

using namespace std::string_literals;

struct UnixLinesCase {
  const char* description;
  std::string content;
  std::vector<std::string> lines;
};

const std::vector<UnixLinesCase>& unix_lines_cases() {
  static const std::vector<UnixLinesCase> cases = {
      {"LF ends lines", "ab\ncd\n", {"ab", "cd"}},
      {"CR LF still ends lines", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"CR alone still ends a line", "ab\rcd\r", {"ab", "cd"}},
      {"mixed", "ab\r\ncd\nef\rgh", {"ab", "cd", "ef", "gh"}},
      {"LF CR is two line ends", "ab\n\rcd", {"ab", "", "cd"}},
      {"CR LF LF ends an empty line", "ab\r\n\ncd", {"ab", "", "cd"}},
      {"LFs alone are empty lines", "\n\n", {"", ""}},
      {"last line without a line end", "ab\ncd", {"ab", "cd"}},
      {"NUL is dropped", "a\0b\n\0\nc"s, {"ab", "", "c"}},
      {"Ctrl-Z ends the text",
       "ab\n\x1a"
       "cd\n",
       {"ab"}},
      {"Ctrl-Z right after a CR", "ab\r\x1a\n", {"ab"}},
      {"empty file", "", {}},
  };
  return cases;
}

class UnixTextTable : public FileTableTest {
 protected:
  FileTable unix_table{disk, screen, LineEnds::unix_text};

  std::vector<std::string> read_all_unix(int number) { return read_lines(unix_table, number); }
};

class UnixReadLineCases
    : public UnixTextTable,
      public ::testing::WithParamInterface<std::tuple<UnixLinesCase, std::size_t>> {};

TEST_P(UnixReadLineCases, GivesTheLinesThenEnds) {
  const auto& [test_case, chunk] = GetParam();
  disk.add("C:\\IN.TXT", test_case.content).read_chunk = chunk;
  ASSERT_EQ(error_of([&] { unix_table.open("I", 1, "in.txt"); }), 0);
  EXPECT_EQ(read_all_unix(1), test_case.lines) << test_case.description;
  std::string variable = "kept";
  EXPECT_EQ(error_of([&] { unix_table.read_line(1, variable); }), runtime::kInputPastEnd);
  EXPECT_EQ(variable, "kept");
}

INSTANTIATE_TEST_SUITE_P(AllCasesAndHostChunks, UnixReadLineCases,
                         ::testing::Combine(::testing::ValuesIn(unix_lines_cases()),
                                            ::testing::Values(0, 1, 2, 5)));

// A character device is read a byte at a time, by the same rules; a Ctrl-Z
// is an ordinary byte there.
TEST_F(UnixTextTable, ACharacterDeviceReadsTheSame) {
  disk.add("C:\\TTY", "ab\ncd\r\nef\r\x1a\n").character_device = true;
  unix_table.open("I", 1, "TTY");
  EXPECT_EQ(read_all_unix(1), (std::vector<std::string>{"ab", "cd", "ef", "\x1a"}));
}

// Lines of every length ending in LF, CR LF and CR, across many buffers,
// with every host chunk size: the same lines as the DOS table gives for the
// same text with CR LF.
TEST_F(UnixTextTable, LinesAcrossBufferBoundaries) {
  std::string content;
  std::vector<std::string> expected;
  const char* const ends[] = {"\n", "\r\n", "\r", "\n", "\n"};
  for (int i = 0; i < 400; ++i) {
    std::string line(static_cast<std::size_t>(i * 7 % 600), static_cast<char>('a' + i % 26));
    expected.push_back(line);
    content += line + ends[i % 5];
  }
  for (std::size_t chunk : {0, 1, 100, 511}) {
    fakes::FakeDisk chunked;
    chunked.add("C:\\BIG.TXT", content).read_chunk = chunk;
    FileTable reader(chunked, screen, LineEnds::unix_text);
    reader.open("I", 1, "BIG.TXT");
    EXPECT_EQ(read_lines(reader, 1), expected) << "chunk " << chunk;
  }
}

// The limits hold for an LF-ended line as for a CR LF one: 32,766 bytes are
// delivered, one more fails and the line is consumed with its LF.
TEST_F(UnixTextTable, LongLinesKeepTheirLimits) {
  disk.add("C:\\LONG.TXT", std::string(32766, 'x') + "\n" + std::string(32767, 'y') + "\nnext\n");
  unix_table.open("I", 1, "LONG.TXT");
  std::string line;
  EXPECT_EQ(error_of([&] { unix_table.read_line(1, line); }), 0);
  EXPECT_EQ(line.size(), 32766u);
  EXPECT_EQ(error_of([&] { unix_table.read_line(1, line); }), runtime::kIllegalFunctionCall);
  EXPECT_EQ(error_of([&] { unix_table.read_line(1, line); }), 0);
  EXPECT_EQ(line, "next");
}

TEST_F(UnixTextTable, WrittenLinesEndInLf) {
  unix_table.open("O", 1, "OUT.TXT");
  unix_table.write_line(1, "");
  unix_table.write_line(1, "a\x1a\r\n\xff"s + '\0');
  unix_table.write_line(1, std::string(700, 'z'));
  unix_table.close(1);
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content,
            "\na\x1a\r\n\xff"s + '\0' + "\n" + std::string(700, 'z') + "\n");
}

// Devices whose lines end in CR LF get LF; those that take CR alone keep it.
TEST_F(UnixTextTable, DeviceLineEnds) {
  disk.devices[host::Device::kSerial1].character_device = true;
  disk.devices[host::Device::kConsole].character_device = true;
  disk.devices[host::Device::kPrinter1].character_device = true;
  unix_table.open("A", 1, "COM1:");
  unix_table.open("O", 2, "CONS:");
  unix_table.open("O", 3, "LPT1:");
  unix_table.open("O", 4, "SCRN:");
  for (int number : {1, 2, 3, 4}) unix_table.write_line(number, "ab");
  EXPECT_EQ(disk.devices[host::Device::kSerial1].content, "ab\r");
  EXPECT_EQ(disk.devices[host::Device::kConsole].content, "ab\n");
  EXPECT_EQ(disk.devices[host::Device::kPrinter1].content, "ab\n");
  EXPECT_EQ(screen.lines, (std::vector<std::string>{"ab"}));
}

}  // namespace
}  // namespace kelpix::files
