// The screens that the report functions leave in the cell model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/display_console.h"
#include "report/report.h"
#include "support/terminal_fake.h"
#include "support/terminal_model_view.h"
#include "support/terminal_report_runs.h"

namespace kelpix::report {
namespace {

using console::attribute_of;
using testing::written_row_text;

const std::string kSeparator(51, '\xC4');

// Cells the run skipped are told apart from cells where it wrote a blank, so a move of the cursor
// and printed spaces give different rows.
std::string unwritten(int count) {
  return std::string(static_cast<std::size_t>(count), testing::kUnwritten);
}

// Each run is a foreground and a count of cells, on background 0. The counts must add up to the
// width of the range compared: {7, 11} and {15, 35} make the 46 attributes of columns 1 to 46.
std::vector<std::uint8_t> colours(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<std::uint8_t> attributes;
  for (const auto& [foreground, count] : runs) {
    attributes.insert(attributes.end(), static_cast<std::size_t>(count),
                      attribute_of(foreground, 0));
  }
  return attributes;
}

class ReportScreen : public ::testing::Test {
 protected:
  // console_ is empty until this is called, so each test must open it before it prints or reads a
  // row. Calling it again would replace the console with a new one.
  void open(int width, int height, int start_row, int start_column = 1) {
    console_.emplace(terminal_, console::DisplayGeometry{width, height, {start_row, start_column}},
                     console::TerminalStyle{});
  }
  const console::CellModel& model() const { return console_->model(); }
  std::string row(int r) const { return written_row_text(model(), r); }
  std::vector<std::uint8_t> attributes(int r, int from, int to) const {
    return testing::row_attributes(model(), r, from, to);
  }
  // The default attribute makes each caller check that the run has gone back to foreground 7,
  // whatever colours it used.
  void expect_end(int row, int column, std::uint8_t attribute = attribute_of(7, 0)) const {
    EXPECT_EQ(model().row(), row);
    EXPECT_EQ(model().column(), column);
    EXPECT_EQ(model().attribute(), attribute);
  }

  testing::FakeTerminal terminal_;
  std::optional<console::DisplayConsole> console_;
};

TEST_F(ReportScreen, UsageRun) {
  const int r = 5;
  open(80, 25, r);
  testing::run_usage(*console_);
  EXPECT_EQ(row(r), "");
  EXPECT_EQ(row(r + 1), "syntax is: kelpix.exe [[drive:]\\path\\]filename");
  // "syntax is: " takes the 11 cells and the program's name with its argument the other 35.
  EXPECT_EQ(attributes(r + 1, 1, 46), colours({{7, 11}, {15, 35}}));
  EXPECT_EQ(row(r + 2), "");
  EXPECT_EQ(row(r + 3), "where [[drive:]\\path\\]filename is the config file to use");
  EXPECT_EQ(attributes(r + 3, 1, 56), colours({{7, 6}, {15, 25}, {7, 25}}));
  // The closing line starts at column 10 even with no line number before it, so nine cells stay
  // unwritten.
  EXPECT_EQ(row(r + 4), unwritten(9) + "no more message posts to process");
  EXPECT_EQ(attributes(r + 4, 10, 41), colours({{7, 32}}));
  EXPECT_EQ(row(r + 5), "");
  expect_end(r + 6, 1);
}

TEST_F(ReportScreen, RunWithPostsAtLines17And64) {
  const int r = 3;
  open(80, 25, r);
  testing::run_example_log(*console_);
  EXPECT_EQ(row(r), "");
  EXPECT_EQ(row(r + 1), "Line #   Report");
  EXPECT_EQ(attributes(r + 1, 1, 15), colours({{15, 15}}));
  EXPECT_EQ(row(r + 2), kSeparator);
  EXPECT_EQ(attributes(r + 2, 1, 51), colours({{1, 51}}));
  // This row held "looking..." from column 10. The 23 characters of the post's message cover all
  // ten of them, and the number stands in columns 1 and 2.
  EXPECT_EQ(row(r + 3), "17" + unwritten(7) + "found message post # 1 ");
  EXPECT_EQ(attributes(r + 3, 1, 2), colours({{11, 2}}));
  // Only " 1 ", the post's number with its blanks, has foreground 15; the 20 characters up to "#"
  // have 7.
  EXPECT_EQ(attributes(r + 3, 10, 32), colours({{7, 20}, {15, 3}}));
  EXPECT_EQ(row(r + 4), "64" + unwritten(7) + "found message post # 2 ");
  EXPECT_EQ(attributes(r + 4, 10, 32), colours({{7, 20}, {15, 3}}));
  EXPECT_EQ(row(r + 5), "120" + unwritten(6) + "no more message posts to process");
  EXPECT_EQ(attributes(r + 5, 1, 3), colours({{11, 3}}));
  EXPECT_EQ(row(r + 6), "");
  expect_end(r + 7, 1);
}

TEST_F(ReportScreen, HeadingLeavesLookingAndBlinkingDotsAtColumn20) {
  const int r = 8;
  open(80, 25, r, 17);  // mid-row: the empty line leaves that row alone
  show_heading(*console_);
  EXPECT_EQ(row(r), "");
  EXPECT_EQ(row(r + 3), unwritten(9) + "looking...");
  EXPECT_EQ(attributes(r + 3, 10, 19), colours({{7, 7}, {27, 3}}));
  // Foreground 27 is 11 plus 16, and the 16 becomes the blink bit, worth 128: 128 + 11 = 139.
  EXPECT_EQ(attribute_of(27, 0), 139);
  // No line end follows the dots. The cursor waits on the same row, where the progress numbers and
  // the first message will be written.
  expect_end(r + 3, 20);
}

TEST_F(ReportScreen, ComplaintRun) {
  const int r = 2;
  open(80, 25, r);
  testing::run_config_open_complaint(*console_);
  EXPECT_EQ(row(r), "");
  EXPECT_EQ(row(r + 1), "Line #   Report");
  EXPECT_EQ(row(r + 2), kSeparator);
  // With no progress and no post, nothing overwrites this row, and the complaint's own line end
  // moves on to the next one.
  EXPECT_EQ(row(r + 3), unwritten(9) + "looking...");
  EXPECT_EQ(attributes(r + 3, 17, 19), colours({{27, 3}}));
  EXPECT_EQ(row(r + 4), "There is a problem opening the config file");
  EXPECT_EQ(attributes(r + 4, 1, 42), colours({{7, 42}}));
  EXPECT_EQ(row(r + 5), unwritten(9) + "no more message posts to process");
  EXPECT_EQ(row(r + 6), "");
  expect_end(r + 7, 1);
}

struct ComplaintText {
  void (*show)(console::Console&);
  const char* text;
};

class ReportComplaint : public ReportScreen, public ::testing::WithParamInterface<ComplaintText> {};

// Starting at column 30 shows that the empty line only ends the current row: row 4 gets no text,
// and the message begins at column 1 of row 5.
TEST_P(ReportComplaint, EmptyLineThenMessageWithLineEnd) {
  open(80, 25, 4, 30);
  GetParam().show(*console_);
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(row(5), GetParam().text);
  expect_end(6, 1);
}

INSTANTIATE_TEST_SUITE_P(
    All, ReportComplaint,
    ::testing::Values(ComplaintText{show_config_open_complaint,
                                    "There is a problem opening the config file"},
                      ComplaintText{show_config_format_complaint,
                                    "There is a problem with the format of the config file"},
                      ComplaintText{show_input_open_complaint, "error opening input file"}));

TEST_F(ReportScreen, PostNumbersPastNineTakeAColumnMore) {
  open(80, 25, 1);
  show_post_found(*console_, 10);
  EXPECT_EQ(row(1), unwritten(9) + "found message post # 10 ");
  // " 10 " is four cells, columns 30 to 33, where a single digit would end at column 32.
  EXPECT_EQ(attributes(1, 30, 33), colours({{15, 4}}));
  expect_end(2, 1);
}

// A piece that would cross column 40 but fits a row of its own moves there whole. "syntax is: "
// and the next 35 characters would need 46 columns, so the row breaks between them.
TEST_F(ReportScreen, FortyColumnUsageAndClosingLine) {
  const int r = 3;
  open(40, 25, r);
  testing::run_usage(*console_);
  EXPECT_EQ(row(r + 1), "syntax is: ");
  EXPECT_EQ(row(r + 2), "kelpix.exe [[drive:]\\path\\]filename");
  EXPECT_EQ(row(r + 3), "");
  EXPECT_EQ(row(r + 4), "where [[drive:]\\path\\]filename ");
  EXPECT_EQ(row(r + 5), "is the config file to use");
  // From column 10 the 32 characters of the closing line would end at column 41. It therefore
  // moves to column 1 of the next row and leaves this one empty.
  EXPECT_EQ(row(r + 6), "");
  EXPECT_EQ(row(r + 7), "no more message posts to process");
  EXPECT_EQ(row(r + 8), "");
  expect_end(r + 9, 1);
}

TEST_F(ReportScreen, FortyColumnHeadingAndComplaintsWrap) {
  const int r = 1;
  open(40, 25, r);
  show_heading(*console_);
  // A piece wider than the screen is cut at the edge instead of moved: 51 characters become 40 and
  // 11. The complaint below is cut inside a word for the same reason.
  EXPECT_EQ(row(r + 2), kSeparator.substr(0, 40));
  EXPECT_EQ(row(r + 3), kSeparator.substr(0, 11));
  EXPECT_EQ(row(r + 4), unwritten(9) + "looking...");
  show_config_format_complaint(*console_);
  EXPECT_EQ(row(r + 5), "There is a problem with the format of th");
  EXPECT_EQ(row(r + 6), "e config file");
  expect_end(r + 7, 1);
}

TEST_F(ReportScreen, LineNumbersPastSevenDigits) {
  const int r = 1;
  open(80, 25, r);
  show_heading(*console_);
  show_progress(*console_, "9999999");
  show_progress(*console_, "1E+07");
  // Each number is written from column 1 without clearing the last. The five characters of "1E+07"
  // leave the final two nines of "9999999", and columns 8 and 9 are still unwritten.
  EXPECT_EQ(row(r + 3), "1E+0799~~looking...");
  EXPECT_EQ(attributes(r + 3, 1, 7), colours({{11, 7}}));
  // An exponent form with a fraction reaches into the report column.
  show_progress(*console_, "1.000001E+07");
  // These twelve characters reach column 12 and so cover the first three letters of "looking...",
  // which starts at column 10.
  EXPECT_EQ(row(r + 3), "1.000001E+07king...");
  expect_end(r + 3, 13);
}

TEST_F(ReportScreen, EmptyLogClosingLineCoversLooking) {
  const int r = 6;
  open(80, 25, r);
  testing::run_with_posts(*console_, 0, {});
  EXPECT_EQ(row(r + 3), unwritten(9) + "no more message posts to process");
  // The 32 cells all have foreground 7, so the blinking attribute of the three dots is replaced
  // along with their text.
  EXPECT_EQ(attributes(r + 3, 10, 41), colours({{7, 32}}));
}

TEST_F(ReportScreen, StartOnLastRowScrollsThePrintAreaFirst) {
  open(80, 25, 25);
  testing::run_example_log(*console_);
  // Every row of the run has been scrolled in, so its cells hold blanks
  // where the run wrote nothing. R is row 17, eight rows above the end.
  const auto padded = [](std::string text) { return text.append(80 - text.size(), ' '); };
  // The first row of the run is now 17, so each row here is 17 plus its offset in the run that
  // starts on row 3: the heading at 18, the first post at 20.
  EXPECT_EQ(row(18), padded("Line #   Report"));
  EXPECT_EQ(row(20), padded("17       found message post # 1 "));
  EXPECT_EQ(row(22), padded("120      no more message posts to process"));
  EXPECT_EQ(row(23), padded(""));
  EXPECT_EQ(row(24), padded(""));
  // The run stops at row 24. Row 25 was not printed on, so it reads as empty and not as 80 blanks.
  EXPECT_EQ(row(25), "");
  expect_end(24, 1);
}

}  // namespace
}  // namespace kelpix::report
