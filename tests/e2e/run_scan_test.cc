// The log scan through the real binary: which blocks are posts, what is
// written of them, and what the progress display and the reports show on
// redirected output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

const std::string kBlanks = " \r\n \r\n";

struct ScanCase {
  std::string name;
  std::string log;      // the input file's bytes
  std::string shown;    // redirected output between the heading and the closing line
  std::string written;  // the output file afterwards
};

RunResult run_on_log(const ScratchDirectory& directory, const std::string& log) {
  directory.write("log.txt", log);
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  return run_kelpix({"cfg.txt"}, in_directory(directory.path()));
}

std::string found(int post) { return "found message post # " + std::to_string(post) + " \r\n"; }

class ScanRun : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanRun, ShowsAndWritesExactly) {
  const ScanCase& test = GetParam();
  ScratchDirectory directory;
  const RunResult result = run_on_log(directory, test.log);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, heading_output() + test.shown + closing_output());
  EXPECT_EQ(directory.read("posts.txt"), test.written);
}

INSTANTIATE_TEST_SUITE_P(
    BlockShapes, ScanRun,
    ::testing::Values(
        ScanCase{"EmptyLog", "", "", ""},
        ScanCase{"NoOnLine", crlf_lines({"a", "b", "c POSTED", "OFF-LINE"}), "1234", ""},
        ScanCase{"Post", crlf_lines({"ON-LINE", "x", "POSTED", "OFF-LINE", "y"}),
                 "1" + found(1) + "5",
                 crlf_lines({"ON-LINE", "x", "POSTED", "OFF-LINE"}) + kBlanks},
        ScanCase{"BlockWithoutPostIsDropped", crlf_lines({"ON-LINE", "x", "OFF-LINE", "y"}), "14",
                 ""},
        ScanCase{"PostedOnTheStartingLineDoesNotCount",
                 crlf_lines({"ON-LINE POSTED", "x", "OFF-LINE"}), "1", ""},
        ScanCase{"OffLineOnTheStartingLineDoesNotEndIt",
                 crlf_lines({"ON-LINE OFF-LINE", "POSTED", "OFF-LINE"}), "1" + found(1),
                 crlf_lines({"ON-LINE OFF-LINE", "POSTED", "OFF-LINE"}) + kBlanks},
        ScanCase{"TerminatingLineMarksThePost", crlf_lines({"ON-LINE", "x", "POSTED OFF-LINE"}),
                 "1" + found(1), crlf_lines({"ON-LINE", "x", "POSTED OFF-LINE"}) + kBlanks},
        ScanCase{"OnLineEndsTheBlockAndStartsNothing",
                 crlf_lines({"ON-LINE", "POSTED", "ON-LINE", "POSTED", "OFF-LINE"}),
                 "1" + found(1) + "45", crlf_lines({"ON-LINE", "POSTED", "ON-LINE"}) + kBlanks},
        ScanCase{"PostEndsAtTheEndOfTheFile", crlf_lines({"ON-LINE", "POSTED"}), "1" + found(1),
                 crlf_lines({"ON-LINE", "POSTED"}) + kBlanks},
        ScanCase{"PostEndsAtALastLineWithoutLineEnd", "ON-LINE\r\nPOSTED", "1" + found(1),
                 crlf_lines({"ON-LINE", "POSTED"}) + kBlanks},
        ScanCase{"OnLineAsTheLastLine", crlf_lines({"x", "ON-LINE"}), "12", ""},
        ScanCase{"MixedCaseMarkersKeepTheirCase",
                 crlf_lines({"Ann on-line", "ann Posted a Note", "ann Off-Line"}), "1" + found(1),
                 crlf_lines({"Ann on-line", "ann Posted a Note", "ann Off-Line"}) + kBlanks},
        ScanCase{"MarkersInsideLongerWords",
                 crlf_lines({"a NON-LINEAR fit", "draft unposted", "coffee-liner", "xOFF-LINEx"}),
                 "1" + found(1),
                 crlf_lines({"a NON-LINEAR fit", "draft unposted", "coffee-liner", "xOFF-LINEx"}) +
                     kBlanks},
        ScanCase{"BlockOnLinesFiveToNine",
                 crlf_lines({"a", "b", "c", "d", "ON-LINE", "e", "POSTED", "f", "OFF-LINE", "g"}),
                 "12345" + found(1) + "10",
                 crlf_lines({"ON-LINE", "e", "POSTED", "f", "OFF-LINE"}) + kBlanks},
        ScanCase{"PostsNumberedInOrder",
                 crlf_lines({"ON-LINE", "POSTED", "OFF-LINE", "ON-LINE", "OFF-LINE", "ON-LINE",
                             "posted", "off-line"}),
                 "1" + found(1) + "46" + found(2),
                 crlf_lines({"ON-LINE", "POSTED", "OFF-LINE"}) + kBlanks +
                     crlf_lines({"ON-LINE", "posted", "off-line"}) + kBlanks},
        ScanCase{"EmptyLineInAPost", crlf_lines({"ON-LINE", "", "POSTED", "OFF-LINE"}),
                 "1" + found(1), "ON-LINE\r\n\r\nPOSTED\r\nOFF-LINE\r\n" + kBlanks},
        // A CR alone ends a line, an LF alone is a byte of the line, NULs are
        // dropped, and the first Ctrl-Z ends the text.
        ScanCase{
            "LineEndsOfTheLog",
            std::string("ON-LINE\rnote\nPOSTED\r\nOFF-\0LINE\r\n\x1aON-LINE\r\nPOSTED\r\n", 50),
            "1" + found(1), "ON-LINE\r\nnote\nPOSTED\r\nOFF-LINE\r\n" + kBlanks},
        ScanCase{"BytesAboveAsciiWrittenAsRead", "ON-LINE \xe9\r\nPOSTED \x81\r\n", "1" + found(1),
                 "ON-LINE \xe9\r\nPOSTED \x81\r\n" + kBlanks}),
    [](const auto& info) { return info.param.name; });

std::vector<std::string> block_of(std::size_t lines) {
  std::vector<std::string> block{"user7 ON-LINE"};
  for (std::size_t index = 2; index < lines; ++index) {
    block.push_back("user7 line " + std::to_string(index) + (index == 500 ? " POSTED" : ""));
  }
  block.push_back("user7 OFF-LINE");
  return block;
}

// Posts of exactly the buffer's 1000 lines and of 2500 are written whole, in
// order; so is a long block that ends at the end of the file, and the next
// short post after a long one gets none of the long one's lines.
TEST(ScanRun, LongPostsAreWrittenWhole) {
  for (const std::size_t lines : {999u, 1000u, 1001u, 2500u}) {
    SCOPED_TRACE(lines);
    ScratchDirectory directory;
    const auto block = block_of(lines);
    const auto after = crlf_lines({"ON-LINE", "POSTED", "OFF-LINE"});
    const RunResult result = run_on_log(directory, crlf_lines(block) + after);
    EXPECT_EQ(result.output, heading_output() + "1" + found(1) + std::to_string(lines + 1) +
                                 found(2) + closing_output());
    EXPECT_EQ(directory.read("posts.txt"), crlf_lines(block) + kBlanks + after + kBlanks);
  }
}

// Where $TMPDIR takes no file, the long post waits in /tmp instead.
TEST(ScanRun, LongPostWithoutATemporaryDirectory) {
  ScratchDirectory directory;
  const auto block = block_of(1500);
  directory.write("log.txt", crlf_lines(block));
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  const RunResult result = run_kelpix(
      {"cfg.txt"}, RunOptions{directory.path(), {}, {"TMPDIR=" + (directory / "none").string()}});
  EXPECT_EQ(result.output, heading_output() + "1" + found(1) + closing_output());
  EXPECT_EQ(directory.read("posts.txt"), crlf_lines(block) + kBlanks);
}

TEST(ScanRun, LongPostAtTheEndOfTheFile) {
  ScratchDirectory directory;
  auto block = block_of(2500);
  block.pop_back();
  const RunResult result = run_on_log(directory, crlf_lines(block));
  EXPECT_EQ(result.output, heading_output() + "1" + found(1) + closing_output());
  EXPECT_EQ(directory.read("posts.txt"), crlf_lines(block) + kBlanks);
}

// A line too long to read is counted but never stored, tested or written: it
// can neither end the block nor mark it, and no other line stands in for it.
TEST(ScanRun, LineTooLongToReadIsAbsent) {
  ScratchDirectory directory;
  // 32,796 bytes: past what a line may hold, so its read fails, line end and all.
  const std::string too_long = std::string(32780, 'x') + " OFF-LINE POSTED";
  const RunResult result =
      run_on_log(directory, crlf_lines({"ON-LINE", too_long, "a", "POSTED", "OFF-LINE", "b"}));
  EXPECT_EQ(result.status, 1) << "a line was lost";
  EXPECT_EQ(result.output, heading_output() + "1" + found(1) + "6" + closing_output());
  EXPECT_EQ(directory.read("posts.txt"),
            crlf_lines({"ON-LINE", "a", "POSTED", "OFF-LINE"}) + kBlanks);
}

// Read by an outer step, the unreadable line is still shown by its number,
// and never taken for the line before it.
TEST(ScanRun, LineTooLongToReadBetweenBlocks) {
  ScratchDirectory directory;
  const std::string too_long = std::string(32790, 'y') + " ON-LINE";
  const RunResult result = run_on_log(
      directory, crlf_lines({"x ON-LINE", "POSTED", "y ON-LINE", too_long, "POSTED", "OFF-LINE"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, heading_output() + "1" + found(1) + "456" + closing_output());
  EXPECT_EQ(directory.read("posts.txt"),
            crlf_lines({"x ON-LINE", "POSTED", "y ON-LINE"}) + kBlanks);
}

}  // namespace
}  // namespace kelpix::testing
