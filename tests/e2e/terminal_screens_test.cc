// The report runs on a real terminal: the console in a pseudo-terminal whose
// other end is a terminal emulator. The final screen must show, cell by cell
// with colours and blinking, what the cell model holds; cells the run never
// wrote must still show what was there before; every row that scrolled off
// must be in the scroll-back once, in order; and the terminal must be given
// back with its cursor shown, its whole screen scrolling and auto-wrap on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/code_page_437.h"
#include "support/terminal_harness.h"
#include "support/terminal_model_console.h"
#include "support/terminal_report_runs.h"

namespace kelpix::testing {
namespace {

struct ScreenCase {
  const char* run;
  int columns;
  int rows;
  host::CursorPosition start;
};

std::string case_name(const ScreenCase& c) {
  return std::string(c.run) + "_" + std::to_string(c.columns) + "x" + std::to_string(c.rows) +
         "_at_" + std::to_string(c.start.row) + "_" + std::to_string(c.start.column);
}

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << case_name(c); }

// What the terminal shows before the run: a distinct line on every row.
std::vector<std::string> screen_before(int columns, int rows) {
  std::vector<std::string> lines;
  for (int row = 1; row <= rows; ++row) {
    std::string line = "old" + std::to_string(row) + ":";
    while (static_cast<int>(line.size()) < columns)
      line += static_cast<char>('a' + (line.size() + row) % 26);
    lines.push_back(line);
  }
  return lines;
}

const NamedRun& named_run(std::string_view name) {
  const auto& runs = named_runs();
  return *std::find_if(runs.begin(), runs.end(), [&](const NamedRun& r) { return r.name == name; });
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string trimmed(std::string text) {
  const auto last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// The cell model's picture of the run, with the screen before it under the
// cells it never wrote (the terminal scrolled those rows up as it did).
class ExpectedScreen {
 public:
  ExpectedScreen(const ScreenCase& c, bool true_colour)
      : case_(c),
        width_(c.columns >= 80 ? 80 : 40),
        before_(screen_before(c.columns, c.rows)),
        oracle_(width_, c.rows, c.start.row, c.start.column),
        true_colour_(true_colour) {
    named_run(c.run).run(oracle_);
  }

  void check(const TerminalRunResult& result) const {
    const console::CellModel& model = oracle_.model();
    const TerminalScreen& screen = result.screen;
    EXPECT_EQ(result.exit_status, 0);
    const int scrolls = static_cast<int>(model.scrolled_off_row_count());
    for (int row = 1; row < case_.rows; ++row) {
      for (int column = 1; column <= case_.columns; ++column) {
        check_cell(screen, row, column, expected_cell(row, column, scrolls));
      }
    }
    EXPECT_EQ(screen.row_text(case_.rows), before_[case_.rows - 1]) << "row H is never written";
    std::vector<std::string> scroll_back;
    for (int index = 0; index < scrolls; ++index) scroll_back.push_back(scrolled_off_text(index));
    EXPECT_EQ(screen.scroll_back, scroll_back);
    EXPECT_EQ(screen.cursor.row, model.row());
    EXPECT_EQ(screen.cursor.column, std::min(model.column(), width_));
    EXPECT_TRUE(screen.cursor_visible);
    EXPECT_TRUE(screen.full_screen_scrolls) << "scrolling region not given back";
    EXPECT_TRUE(screen.auto_wrap);
  }

  const console::CellModel& model() const { return oracle_.model(); }

 private:
  struct CellPicture {
    char32_t character;
    bool written;
    std::uint8_t attribute;
  };

  // The model's row `row` after `scrolls` scrolls: an unwritten cell shows
  // the screen's original row `row + scrolls`; columns past W scroll along.
  CellPicture expected_cell(int row, int column, int scrolls) const {
    const int original_row = row + scrolls;
    if (column <= width_) {
      const console::Cell& cell = oracle_.model().cell(row, column);
      if (cell.written)
        return {console::code_page_437_to_unicode(cell.character), true, cell.attribute};
    }
    if (original_row < case_.rows) {
      return {static_cast<char32_t>(before_[original_row - 1][column - 1]), false, 0};
    }
    return {U' ', false, 0};
  }

  std::string scrolled_off_text(int index) const {
    const console::Cell* cells = oracle_.model().scrolled_off_row(static_cast<std::size_t>(index));
    std::string text;
    for (int column = 1; column <= case_.columns; ++column) {
      if (column <= width_ && cells[column - 1].written) {
        text += utf8(console::code_page_437_to_unicode(cells[column - 1].character));
      } else if (index + 1 < case_.rows) {
        text += before_[index][column - 1];
      } else {
        text += ' ';
      }
    }
    return trimmed(text);
  }

  void check_cell(const TerminalScreen& screen, int row, int column,
                  const CellPicture& expected) const {
    const ScreenCell& cell = screen.at(row, column);
    ASSERT_EQ(cell.character, expected.character) << "row " << row << " column " << column;
    if (!expected.written) return;
    ASSERT_EQ(cell.foreground, pc_colour(expected.attribute & 15, true_colour_))
        << "row " << row << " column " << column;
    ASSERT_EQ(cell.background, pc_colour((expected.attribute >> 4) & 7, true_colour_))
        << "row " << row << " column " << column;
    ASSERT_EQ(cell.blink, (expected.attribute & 128) != 0) << "row " << row << " column " << column;
  }

  ScreenCase case_;
  int width_;
  std::vector<std::string> before_;
  ModelConsole oracle_;
  bool true_colour_;
};

TerminalRun terminal_run(const ScreenCase& c) {
  TerminalRun run;
  run.arguments = {KELPIX_SCREENS_DRIVER, c.run};
  run.columns = c.columns;
  run.rows = c.rows;
  run.screen_before = screen_before(c.columns, c.rows);
  run.start = c.start;
  return run;
}

class TerminalScreens : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(TerminalScreens, ShowTheModelAndGiveTheTerminalBack) {
  const ScreenCase& c = GetParam();
  ExpectedScreen expected(c, false);
  expected.check(run_in_terminal(terminal_run(c)));
}

std::vector<ScreenCase> screen_cases() {
  std::vector<ScreenCase> cases;
  for (const char* run : {"usage", "example", "complaint", "many_posts"}) {
    for (const auto& [columns, rows] : {std::pair{80, 25}, {40, 25}, {100, 37}}) {
      cases.push_back({run, columns, rows, {rows / 2, 1}});
      cases.push_back({run, columns, rows, {rows, 1}});
    }
  }
  cases.push_back({"usage", 80, 25, {6, 33}});  // mid-row: that row stays as it was
  cases.push_back({"example", 132, 50, {3, 1}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, TerminalScreens, ::testing::ValuesIn(screen_cases()),
                         [](const auto& info) { return case_name(info.param); });

// The run of the example log against the rows of its table, on the usual
// display: the model is the picture above, this is the picture's own check.
TEST(TerminalScreen, ExampleLogRowsOnTheUsualDisplay) {
  const ScreenCase c{"example", 80, 25, {10, 1}};
  const TerminalRunResult result = run_in_terminal(terminal_run(c));
  const TerminalScreen& s = result.screen;
  const int r = 10;
  EXPECT_EQ(s.row_text(r), screen_before(80, 25)[r - 1]);
  EXPECT_EQ(s.text(r + 1, 1, 15), "Line #   Report");
  EXPECT_EQ(
      s.text(r + 2, 1, 51), std::string() + [] {
        std::string line;
        for (int i = 0; i < 51; ++i) line += "\u2500";
        return line;
      }());
  EXPECT_EQ(s.at(r + 2, 51).foreground, pc_colour(1, false));
  EXPECT_EQ(s.text(r + 3, 1, 2), "17");
  EXPECT_EQ(s.at(r + 3, 1).foreground, pc_colour(11, false));
  EXPECT_EQ(s.text(r + 3, 10, 32), "found message post # 1 ");
  EXPECT_EQ(s.at(r + 3, 10).foreground, pc_colour(7, false));
  EXPECT_EQ(s.at(r + 3, 31).foreground, pc_colour(15, false));
  EXPECT_EQ(s.text(r + 4, 1, 2), "64");
  EXPECT_EQ(s.text(r + 5, 1, 3), "120");
  EXPECT_EQ(s.text(r + 5, 10, 41), "no more message posts to process");
  EXPECT_EQ(s.row_text(r + 6), screen_before(80, 25)[r + 5]);
  EXPECT_EQ(s.cursor.row, r + 7);
  EXPECT_EQ(s.cursor.column, 1);
}

TEST(TerminalScreen, ComplaintLeavesTheDotsBlinking) {
  const TerminalRunResult result = run_in_terminal(terminal_run({"complaint", 80, 25, {4, 1}}));
  const TerminalScreen& s = result.screen;
  EXPECT_EQ(s.text(7, 10, 19), "looking...");
  for (int column = 17; column <= 19; ++column) {
    EXPECT_TRUE(s.at(7, column).blink);
    EXPECT_EQ(s.at(7, column).foreground, pc_colour(11, false));
  }
  EXPECT_FALSE(s.at(7, 16).blink);
  EXPECT_EQ(s.row_text(8),
            "There is a problem opening the config file" + screen_before(80, 25)[7].substr(42));
}

TEST(TerminalScreen, TrueColourWhereTheTerminalAnnouncesIt) {
  const ScreenCase c{"example", 80, 25, {2, 1}};
  ExpectedScreen expected(c, true);
  TerminalRun run = terminal_run(c);
  run.environment = {{"COLORTERM", "truecolor"}};
  expected.check(run_in_terminal(run));
}

TEST(TerminalScreen, WithoutAnAnswerThePrintPositionStartsOnTheLastRow) {
  const ScreenCase c{"usage", 80, 25, {25, 1}};
  ExpectedScreen expected(c, false);
  TerminalRun run = terminal_run(c);
  run.start = {7, 1};  // where the cursor really is does not matter now
  run.answer_cursor_query = false;
  expected.check(run_in_terminal(run));
}

TEST(TerminalScreen, BytesGoOutAsTheyAreOutsideUtf8Locales) {
  TerminalRun run = terminal_run({"example", 80, 25, {2, 1}});
  run.environment = {{"LANG", "C"}};
  const TerminalRunResult result = run_in_terminal(run);
  EXPECT_NE(result.output.find(std::string(51, '\xC4')), std::string::npos);
  EXPECT_EQ(result.output.find("\u2500"), std::string::npos);
}

TEST(TerminalScreen, TextWrittenPastTheConsoleLandsAfterTheScreenAndStays) {
  TerminalRun run = terminal_run({"usage", 80, 25, {5, 1}});
  run.arguments = {KELPIX_SCREENS_DRIVER, "hand_over"};
  const TerminalRunResult result = run_in_terminal(run);
  const TerminalScreen& s = result.screen;
  EXPECT_EQ(s.text(8, 10, 19), "looking...");
  EXPECT_EQ(s.row_text(9).substr(0, 24), "written past the console");
  EXPECT_EQ(s.cursor.row, 10);
  EXPECT_EQ(s.cursor.column, 1);
  EXPECT_TRUE(s.cursor_visible);
  EXPECT_TRUE(s.full_screen_scrolls);
}

}  // namespace
}  // namespace kelpix::testing
