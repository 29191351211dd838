/*
 * Tests reading lines and testing for the end of text through the file table, with a fake disk
 * below it. Files are opened for input and read line by line until end_test gives -1, and the
 * lines, errors and host calls are compared with what is expected. The cases cover line ends and
 * control bytes, buffer refills, overlong lines and refused reads. One rule runs through them: a
 * read that fails leaves the caller's variable as it was, though it may have consumed bytes of the
 * file.
 */
#include <string>
#include <vector>

#include "support/file_table_fixture.h"

namespace kelpix::files {
namespace {

using host::DiskStatus;

struct LinesCase {
  const char* description;
  std::string content;
  std::vector<std::string> lines;
};

// Takes numbers so that a text can contain a NUL, at which a string made from a plain literal
// would end.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text += static_cast<char>(value);
  return text;
}

// A CR ends a line, and takes an LF right after it along, unless it stands right after an LF; then
// it is data. In "a\n\n\r\rb" the first CR follows an LF and is kept, the second follows a CR and
// ends the line, which gives "a\n\n\r" and "b". An LF alone never ends a line.
const std::vector<LinesCase>& lines_cases() {
  static const std::vector<LinesCase> cases = {
      {"CR LF ends lines", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"last line without a line end", "ab\r\ncd", {"ab", "cd"}},
      {"CR alone ends a line", "ab\rcd\r\n", {"ab", "cd"}},
      {"LF alone is data", "ab\ncd\r\n", {"ab\ncd"}},
      {"CR right after LF is data", "ab\n\rcd\r\n", {"ab\n\rcd"}},
      {"second CR after LF CR ends the line", "ab\n\r\r\n", {"ab\n\r"}},
      {"CR CR LF gives an empty line", "ab\r\r\ncd", {"ab", "", "cd"}},
      {"trailing LF after CR LF is a line", "ab\r\n\n", {"ab", "\n"}},
      {"several LFs then CR are data", "a\n\n\n\rb\r", {"a\n\n\n\rb"}},
      {"LF LF CR CR: the second CR ends", "a\n\n\r\rb", {"a\n\n\r", "b"}},
      {"NUL is dropped", bytes({'a', 0, 'b', 13, 10}), {"ab"}},
      {"a line of NULs is empty", bytes({0, 0, 13, 10, 'x'}), {"", "x"}},
      {"Ctrl-Z ends the text",
       "ab\x1a"
       "cd\r\n",
       {"ab"}},
      {"Ctrl-Z right after a CR", "ab\r\x1a\n", {"ab"}},
      {"Ctrl-Z right after an LF", "ab\n\x1a", {"ab\n"}},
      {"a single CR is one empty line", "\r", {""}},
      {"CR then other byte puts it back", "\rx", {"", "x"}},
      {"LF CR LF", "\n\r\n", {"\n\r\n"}},
      {"empty file", "", {}},
      {"Ctrl-Z first",
       "\x1a"
       "abc\r\n",
       {}},
      {"bytes above 127 pass", "\xff\x80\xb3\r\n", {"\xff\x80\xb3"}},
  };
  return cases;
}

class ReadLineCases : public FileTableTest,
                      public ::testing::WithParamInterface<std::tuple<LinesCase, std::size_t>> {};

TEST_P(ReadLineCases, GivesTheLinesThenEnds) {
  const auto& [test_case, chunk] = GetParam();
  // Small chunks split the sequences that need a look at the next byte: with one byte per read, a
  // CR and its LF arrive in separate reads.
  disk.add("C:\\IN.TXT", test_case.content).read_chunk = chunk;
  ASSERT_EQ(open("I", 1, "in.txt"), 0);
  EXPECT_EQ(read_all(1), test_case.lines) << test_case.description;
  EXPECT_EQ(table.end_test(1), -1);
  std::string variable = "kept";
  EXPECT_EQ(error_of([&] { table.read_line(1, variable); }), runtime::kInputPastEnd);
  // The second read past the end must fail just as the first did.
  EXPECT_EQ(error_of([&] { table.read_line(1, variable); }), runtime::kInputPastEnd);
  EXPECT_EQ(variable, "kept");
}

INSTANTIATE_TEST_SUITE_P(AllCasesAndHostChunks, ReadLineCases,
                         ::testing::Combine(::testing::ValuesIn(lines_cases()),
                                            ::testing::Values(0, 1, 2, 5)));

// Lines that span many buffers, read by runs and with every host chunk size.
TEST_F(FileTableTest, LinesAcrossBufferBoundaries) {
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    std::string line(static_cast<std::size_t>(i * 7 % 600), static_cast<char>('a' + i % 26));
    expected.push_back(line);
    content += line + (i % 3 == 0 ? "\r" : "\r\n");
  }
  for (std::size_t chunk : {0, 1, 100, 511}) {
    fakes::FakeDisk chunked;
    chunked.add("C:\\BIG.TXT", content).read_chunk = chunk;
    FileTable reader(chunked, screen);
    reader.open("I", 1, "BIG.TXT");
    std::vector<std::string> lines;
    while (reader.end_test(1) == 0) {
      std::string line;
      reader.read_line(1, line);
      lines.push_back(line);
    }
    EXPECT_EQ(lines, expected) << "chunk " << chunk;
  }
}

// The reads bring 512, 512, 76 and 0 bytes. The text has no line end, so only the empty fourth
// read shows that the line is over.
TEST_F(FileTableTest, AsksTheHostFor512BytesAtATime) {
  disk.add("C:\\IN.TXT", std::string(1100, 'x'));
  table.open("I", 1, "IN.TXT");
  std::string line;
  EXPECT_EQ(error_of([&] { table.read_line(1, line); }), 0);
  // The first call is the open; the rest are reads.
  const std::vector<std::string> reads(disk.calls.begin() + 1, disk.calls.end());
  EXPECT_EQ(reads, (std::vector<std::string>{"read 512", "read 512", "read 512", "read 512"}));
}

// Every refill lets the console keep up while the run reads on.
TEST_F(FileTableTest, EveryRefillLetsTheConsoleKeepUp) {
  disk.add("C:\\IN.TXT", std::string(1100, 'x') + "\r\n");
  table.open("I", 1, "IN.TXT");
  std::string line;
  EXPECT_EQ(error_of([&] { table.read_line(1, line); }), 0);
  // 1,102 bytes take three refills, of 512, 512 and 78 bytes. The CR LF is in the third, so no
  // fourth is needed.
  EXPECT_EQ(screen.keep_ups, 3);
}

// Long lines: delivered up to 32,766 bytes; up to 32,894 consumed with its
// line end and failing; longer ones fail once 32,895 bytes are stored and
// the rest comes with the next read.
struct LongLineCase {
  std::size_t length;
  std::vector<int> outcome;  // per read: the error, or -n for a line of n bytes
};

class LongLines : public FileTableTest, public ::testing::WithParamInterface<LongLineCase> {};

TEST_P(LongLines, FailOrDeliverAtTheirBoundaries) {
  const LongLineCase& test_case = GetParam();
  disk.add("C:\\LONG.TXT", std::string(test_case.length, 'x') + "\r\nnext\r\n");
  table.open("I", 1, "LONG.TXT");
  std::vector<int> outcome;
  std::string line = "before";
  while (table.end_test(1) == 0) {
    // The variable may hold the line delivered before, so its value is saved anew for each read.
    std::string previous = line;
    const int error = error_of([&] { table.read_line(1, line); });
    if (error != 0) {
      EXPECT_EQ(line, previous) << "the variable keeps its value";
      outcome.push_back(error);
    } else if (line == "next") {
      // The 1 stands for the closing "next" line, which shows that reading is in step again after
      // a failure.
      outcome.push_back(1);
    } else {
      EXPECT_EQ(line, std::string(line.size(), 'x'));
      outcome.push_back(-static_cast<int>(line.size()));
    }
  }
  EXPECT_EQ(outcome, test_case.outcome) << test_case.length;
}

// With 32,895 bytes the first read fails before it reaches the line end, so the second finds just
// that and delivers an empty line, noted as 0. With 40,000 the second read delivers the remaining
// 40,000 - 32,895 = 7,105. With twice 32,895 and 3 more, two reads fail and the third gives 3
// bytes.
INSTANTIATE_TEST_SUITE_P(Boundaries, LongLines,
                         ::testing::Values(LongLineCase{32765, {-32765, 1}},
                                           LongLineCase{32766, {-32766, 1}},
                                           LongLineCase{32767, {5, 1}}, LongLineCase{32894, {5, 1}},
                                           LongLineCase{32895, {5, 0, 1}},
                                           LongLineCase{32896, {5, -1, 1}},
                                           LongLineCase{40000, {5, -7105, 1}},
                                           LongLineCase{32895 * 2 + 3, {5, 5, -3, 1}}));

// One byte over the limit and no line end: the failing read still consumes everything, so the end
// test then gives -1.
TEST_F(FileTableTest, LongLineEndingAtTheFileEndFails) {
  disk.add("C:\\LONG.TXT", std::string(32767, 'x'));
  table.open("I", 1, "LONG.TXT");
  std::string line = "kept";
  EXPECT_EQ(error_of([&] { table.read_line(1, line); }), runtime::kIllegalFunctionCall);
  EXPECT_EQ(line, "kept");
  EXPECT_EQ(table.end_test(1), -1);
}

TEST_F(FileTableTest, LongLineWithLfsCountsThemAsStored) {
  // 32,766 bytes of which the last are LF and CR data: delivered; one more fails.
  disk.add("C:\\A.TXT", std::string(32763, 'x') + "\n\n\r" + "\r\n" + std::string(32764, 'y') +
                            "\n\n\r" + "\r\nend");
  table.open("I", 1, "A.TXT");
  std::string line;
  table.read_line(1, line);
  EXPECT_EQ(line.size(), 32766u);
  EXPECT_EQ(error_of([&] { table.read_line(1, line); }), runtime::kIllegalFunctionCall);
  table.read_line(1, line);
  EXPECT_EQ(line, "end");
}

TEST_F(FileTableTest, EndTestConsumesNothing) {
  disk.add("C:\\IN.TXT", "ab\r\ncd");
  table.open("I", 1, "IN.TXT");
  EXPECT_EQ(table.end_test(1), 0);
  EXPECT_EQ(table.end_test(1), 0);
  std::string line;
  table.read_line(1, line);
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(table.end_test(1), 0);
  table.read_line(1, line);
  EXPECT_EQ(line, "cd");
  EXPECT_EQ(table.end_test(1), -1);
}

// The end, once found, is remembered. Text added to the file later is not seen, and neither call
// below reaches the host.
TEST_F(FileTableTest, EndOfTextIsNeverAskedOfTheHostAgain) {
  disk.add("C:\\IN.TXT", "ab");
  table.open("I", 1, "IN.TXT");
  std::string line;
  table.read_line(1, line);
  EXPECT_EQ(table.end_test(1), -1);
  const std::size_t calls = disk.calls.size();
  disk.file("C:\\IN.TXT").content += "more\r\n";
  EXPECT_EQ(table.end_test(1), -1);
  EXPECT_EQ(error_of([&] { table.read_line(1, line); }), runtime::kInputPastEnd);
  EXPECT_EQ(disk.calls.size(), calls);
}

// Number 1 is not open, and 0 and 256 are out of range; all three give the same error. For a file
// open for output or append the two calls differ: reading reports the end of input, the end test a
// bad mode.
TEST_F(FileTableTest, WrongFilesForReading) {
  disk.add("C:\\OUT.TXT");
  table.open("O", 2, "OUT.TXT");
  table.open("A", 3, "OUT3.TXT");
  std::string line = "kept";
  EXPECT_EQ(error_of([&] { table.read_line(1, line); }), runtime::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([&] { table.read_line(0, line); }), runtime::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([&] { table.read_line(256, line); }), runtime::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([&] { table.read_line(2, line); }), runtime::kInputPastEnd);
  EXPECT_EQ(error_of([&] { table.read_line(3, line); }), runtime::kInputPastEnd);
  EXPECT_EQ(error_of([&] { table.end_test(1); }), runtime::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([&] { table.end_test(2); }), runtime::kBadFileMode);
  EXPECT_EQ(error_of([&] { table.end_test(3); }), runtime::kBadFileMode);
  EXPECT_EQ(line, "kept");
}

class RefusedReads : public FileTableTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(RefusedReads, FailWithTheirNumberAndKeepTheFileOpen) {
  disk.add("C:\\IN.TXT", std::string(600, 'a') + "\r\nnext\r\n");
  table.open("I", 1, "IN.TXT");
  // Set after the open, so that only the reads are refused.
  disk.file("C:\\IN.TXT").read_status = GetParam().status;
  std::string line = "kept";
  EXPECT_EQ(error_of([&] { table.end_test(1); }), GetParam().error);
  EXPECT_EQ(error_of([&] { table.read_line(1, line); }), GetParam().error);
  EXPECT_EQ(line, "kept");
  EXPECT_TRUE(table.is_open(1));
  disk.file("C:\\IN.TXT").read_status = DiskStatus::kOk;
  // Nothing had been taken when the reads were refused, so the whole first line is still there.
  EXPECT_EQ(read_all(1), (std::vector<std::string>{std::string(600, 'a'), "next"}));
}

TEST_P(RefusedReads, MidLineKeepTheBytesTakenConsumed) {
  disk.add("C:\\IN.TXT", std::string(600, 'a') + "\r\nnext\r\n");
  table.open("I", 1, "IN.TXT");
  // The open is already in the list, so the next call is the first read, which succeeds, and the
  // one after it fails.
  disk.fail_call = static_cast<int>(disk.calls.size()) + 2;  // the second read
  disk.fail_status = GetParam().status;
  std::string line = "kept";
  EXPECT_EQ(error_of([&] { table.read_line(1, line); }), GetParam().error);
  EXPECT_EQ(line, "kept");
  // The first read's 512 bytes were consumed and are lost with the failed line, so 600 - 512 = 88
  // remain of it. The file stays open and reads on from there.
  EXPECT_EQ(read_all(1), (std::vector<std::string>{std::string(88, 'a'), "next"}));
}

// A read refused for a reason the host does not name is refused all the same.
std::vector<StatusCase> read_failures() {
  std::vector<StatusCase> cases = refusals_and_faults();
  cases.push_back({DiskStatus::kOther, runtime::kPathFileAccessError});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultTable, RefusedReads, ::testing::ValuesIn(read_failures()));

}  // namespace
}  // namespace kelpix::files
