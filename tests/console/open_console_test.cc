#include "console/open_console.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/display_console.h"
#include "console/redirected_console.h"
#include "support/terminal_fake.h"

namespace kelpix::console {
namespace {

TEST(OpenConsole, RedirectedWhenStandardOutputIsNoTerminal) {
  testing::FakeTerminal terminal;
  terminal.is_terminal = false;
  const auto console = open_console(terminal);
  ASSERT_NE(dynamic_cast<RedirectedConsole*>(console.get()), nullptr);
  console->print_text("x", true);
  EXPECT_EQ(terminal.written, "") << "held in a batch";
  console->finish();
  EXPECT_EQ(terminal.written, "x\r\n");
  EXPECT_EQ(terminal.cursor_queries, 0);
}

TEST(OpenConsole, RedirectedItemByItemWithABatchOfNoBytes) {
  testing::FakeTerminal terminal;
  terminal.is_terminal = false;
  const auto console = open_console(terminal, 0);
  console->print_text("x", true);
  EXPECT_EQ(terminal.written, "x\r\n");
}

TEST(OpenConsole, NothingHandedOverToTheNullDevice) {
  testing::FakeTerminal terminal;
  terminal.is_terminal = false;
  terminal.is_null_device = true;
  const auto console = open_console(terminal);
  console->print_text("x", true);
  EXPECT_EQ(terminal.writes, 0);
}

struct DestinationCase {
  std::optional<std::string> term;  // none: TERM unset
  bool display;
};

class OpenConsoleDestination : public ::testing::TestWithParam<DestinationCase> {};

// A terminal that cannot take escape sequences gets the redirected form, and
// is not even asked where its cursor is.
TEST_P(OpenConsoleDestination, FollowsTheTerminalsName) {
  testing::FakeTerminal terminal;
  terminal.variables.erase("TERM");
  if (GetParam().term) terminal.variables["TERM"] = *GetParam().term;
  const auto console = open_console(terminal);
  EXPECT_EQ(dynamic_cast<DisplayConsole*>(console.get()) != nullptr, GetParam().display);
  if (!GetParam().display) {
    ASSERT_NE(dynamic_cast<RedirectedConsole*>(console.get()), nullptr);
    console->print_text("x", true);
    console->finish();
    EXPECT_EQ(terminal.written, "x\r\n");
    EXPECT_EQ(terminal.cursor_queries, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenConsoleDestination,
                         ::testing::Values(DestinationCase{"xterm-256color", true},
                                           DestinationCase{"vt100", true},
                                           DestinationCase{"dumb", false},
                                           DestinationCase{"", false},
                                           DestinationCase{std::nullopt, false}));

struct GeometryCase {
  int columns, rows;
  std::optional<host::CursorPosition> answer;
  int width, height, start_row, start_column;
};

class OpenConsoleGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(OpenConsoleGeometry, WidthHeightAndStart) {
  const GeometryCase& c = GetParam();
  testing::FakeTerminal terminal;
  terminal.terminal_size = host::TerminalSize{c.columns, c.rows};
  terminal.cursor_answer = c.answer;
  const auto console = open_console(terminal);
  auto* display = dynamic_cast<DisplayConsole*>(console.get());
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->model().width(), c.width);
  EXPECT_EQ(display->model().height(), c.height);
  EXPECT_EQ(display->model().row(), c.start_row);
  EXPECT_EQ(display->model().column(), c.start_column);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenConsoleGeometry,
    ::testing::Values(GeometryCase{80, 25, host::CursorPosition{7, 3}, 80, 25, 7, 3},
                      GeometryCase{79, 25, host::CursorPosition{7, 3}, 40, 25, 7, 3},
                      GeometryCase{132, 50, host::CursorPosition{50, 1}, 80, 50, 49, 1},
                      // No answer: column 1 of row H, which means row H - 1.
                      GeometryCase{100, 37, std::nullopt, 80, 37, 36, 1},
                      // A cursor past W: the pending wrap.
                      GeometryCase{100, 37, host::CursorPosition{4, 95}, 80, 37, 4, 81}));

TEST(OpenConsole, SizeUnknownCountsAsTheUsualDisplay) {
  testing::FakeTerminal terminal;
  terminal.terminal_size.reset();
  terminal.cursor_answer.reset();
  const DisplayGeometry geometry = display_geometry(terminal);
  EXPECT_EQ(geometry.width, 80);
  EXPECT_EQ(geometry.height, 25);
  EXPECT_EQ(geometry.start.row, 25);
}

struct StyleCase {
  std::map<std::string, std::string> variables;
  bool true_colour;
  bool utf8;
  bool colour = true;
};

class OpenConsoleStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(OpenConsoleStyle, FromTheEnvironment) {
  testing::FakeTerminal terminal;
  terminal.variables = GetParam().variables;
  const TerminalStyle style = terminal_style(terminal);
  EXPECT_EQ(style.true_colour, GetParam().true_colour);
  EXPECT_EQ(style.utf8, GetParam().utf8);
  EXPECT_EQ(style.colour, GetParam().colour);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenConsoleStyle,
    ::testing::Values(
        StyleCase{{}, false, false},
        StyleCase{{{"COLORTERM", "truecolor"}, {"LANG", "C.UTF-8"}}, true, true},
        StyleCase{{{"COLORTERM", "24bit"}, {"LANG", "en_US.utf8"}}, true, true},
        StyleCase{{{"COLORTERM", "yes"}, {"LANG", "de_DE.ISO-8859-1"}}, false, false},
        StyleCase{{{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C.UTF-8"}}, false, false},
        StyleCase{{{"LC_CTYPE", "en_GB.UTF-8"}, {"LANG", "C"}}, false, true},
        StyleCase{{{"NO_COLOR", "1"}}, false, false, false},
        StyleCase{{{"NO_COLOR", "1"}, {"COLORTERM", "truecolor"}}, true, false, false},
        StyleCase{{{"NO_COLOR", ""}}, false, false, true}));

}  // namespace
}  // namespace kelpix::console
