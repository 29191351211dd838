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

#include "support/terminal_expected_screen.h"
#include "support/terminal_harness.h"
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
  const ExpectedScreen expected(named_run(c.run).run, c.columns, c.rows, c.start, false);
  const TerminalRunResult result = run_in_terminal(terminal_run(c));
  EXPECT_EQ(result.exit_status, 0);
  expected.check(result.screen);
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
  cases.push_back({"complaint", 100, 37, {20, 95}});  // past W: the pending wrap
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
  const ExpectedScreen expected(named_run(c.run).run, c.columns, c.rows, c.start, true);
  TerminalRun run = terminal_run(c);
  run.environment = {{"COLORTERM", "truecolor"}};
  expected.check(run_in_terminal(run).screen);
}

TEST(TerminalScreen, WithoutAnAnswerThePrintPositionStartsOnTheLastRow) {
  const ScreenCase c{"usage", 80, 25, {25, 1}};
  const ExpectedScreen expected(named_run(c.run).run, c.columns, c.rows, c.start, false);
  TerminalRun run = terminal_run(c);
  run.arguments.push_back("50");  // the driver's wait for an answer that never comes
  run.answer_cursor_query = false;
  expected.check(run_in_terminal(run).screen);
}

TEST(TerminalScreen, InTheBackgroundTheTerminalIsNotAskedAndNotStopped) {
  // Asking, or changing the input mode, would stop a background run.
  const ScreenCase c{"usage", 80, 25, {25, 1}};
  const ExpectedScreen expected(named_run(c.run).run, c.columns, c.rows, c.start, false);
  TerminalRun run = terminal_run(c);
  run.start = {8, 1};
  run.in_background = true;
  const TerminalRunResult result = run_in_terminal(run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output.find("\x1b[6n"), std::string::npos);
  expected.check(result.screen);
}

// Keys typed before the program started, then the answer: once both are
// waiting when the program asks, once with the answer coming after the query.
TEST(TerminalScreen, KeysTypedAheadDoNotSpoilTheCursorAnswer) {
  const ScreenCase c{"example", 80, 25, {9, 1}};
  const ExpectedScreen expected(named_run(c.run).run, c.columns, c.rows, c.start, false);
  for (const bool answer_ahead : {true, false}) {
    SCOPED_TRACE(answer_ahead ? "answer waiting" : "answer after the query");
    TerminalRun run = terminal_run(c);
    run.typed_before_answer = "ls\x1b[A\x1b[12;3x";
    run.answer_ahead = answer_ahead;
    expected.check(run_in_terminal(run).screen);
  }
}

TEST(TerminalScreen, AnAnswerAfterTheQueryIsWaitedFor) {
  const ScreenCase c{"many_posts", 100, 37, {20, 1}};
  const ExpectedScreen expected(named_run(c.run).run, c.columns, c.rows, c.start, false);
  TerminalRun run = terminal_run(c);
  run.answer_ahead = false;
  const TerminalRunResult result = run_in_terminal(run);
  EXPECT_NE(result.output.find("\x1b[6n"), std::string::npos);
  expected.check(result.screen);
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
  EXPECT_EQ(s.row_text(10).substr(0, 17), "and a second line");
  EXPECT_EQ(s.cursor.row, 11);
  EXPECT_EQ(s.cursor.column, 1);
  EXPECT_TRUE(s.cursor_visible);
  EXPECT_TRUE(s.full_screen_scrolls);
}

}  // namespace
}  // namespace kelpix::testing
