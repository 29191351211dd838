/*
 * Opens consoles over a fake terminal and checks which kind comes back and how it is set up.
 * Output that is no terminal, or a terminal without escape sequences, gives a redirected console
 * that holds its text in a batch; otherwise a display console is built from the terminal's size
 * and cursor answer. The geometry and the style are also checked on their own, without opening a
 * console.
 */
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

// With a batch size of 0 the text is out without a call to `finish`, unlike the default batch
// above.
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

// A terminal that cannot take escape sequences gets the redirected form, and
// is not even asked where its cursor is.
TEST(OpenConsole, ATerminalWithoutEscapeSequencesGetsRedirectedOutput) {
  testing::FakeTerminal terminal;
  terminal.terminal_abilities.escape_sequences = false;
  const auto console = open_console(terminal);
  ASSERT_NE(dynamic_cast<RedirectedConsole*>(console.get()), nullptr);
  console->print_text("x", true);
  console->finish();
  EXPECT_EQ(terminal.written, "x\r\n");
  EXPECT_EQ(terminal.cursor_queries, 0);
}

// `columns`, `rows` and `answer` are what the terminal reports; the other fields are what the
// model must make of them. An empty `answer` is a terminal that does not tell its cursor position.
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
  // The cast checks the kind of console and also gives access to its model, which the general
  // console type does not offer here.
  auto* display = dynamic_cast<DisplayConsole*>(console.get());
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->model().width(), c.width);
  EXPECT_EQ(display->model().height(), c.height);
  EXPECT_EQ(display->model().row(), c.start_row);
  EXPECT_EQ(display->model().column(), c.start_column);
}

// The width becomes 80 or 40, never the terminal's own: 132 columns give 80, and 79, one short,
// give 40. The height is taken as reported. A cursor on the last row, 50 of 50, starts at 49,
// since the model does not print on row H.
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
  // The geometry still names row H itself, 25. It is the model that turns this into H - 1, as the
  // cases above show.
  EXPECT_EQ(geometry.start.row, 25);
}

// The style takes what the terminal says it takes, and its width.
TEST(OpenConsole, TheStyleIsWhatTheTerminalTakes) {
  for (const bool utf8 : {false, true}) {
    for (const bool true_colour : {false, true}) {
      for (const bool colour : {false, true}) {
        testing::FakeTerminal terminal;
        // Members not named here, `escape_sequences` among them, keep their defaults.
        terminal.terminal_abilities = {.utf8 = utf8, .true_colour = true_colour, .colour = colour};
        terminal.terminal_size = host::TerminalSize{132, 50};
        const TerminalStyle style = terminal_style(terminal);
        EXPECT_EQ(style.utf8, utf8);
        EXPECT_EQ(style.true_colour, true_colour);
        EXPECT_EQ(style.colour, colour);
        // The style keeps the terminal's full 132 columns, while the model of such a terminal is
        // 80 wide.
        EXPECT_EQ(style.columns, 132);
      }
    }
  }
}

}  // namespace
}  // namespace kelpix::console
