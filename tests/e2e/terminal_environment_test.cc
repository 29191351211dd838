// The real program on a terminal that asks for less: TERM=dumb (or no TERM)
// gets the plain bytes of redirected output, no escape sequence at all;
// NO_COLOR gets the same screen without colour or blinking.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/run_fixture.h"
#include "support/terminal_harness.h"

namespace kelpix::testing {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// A log with two posts and enough lines that the print area scrolls.
void prepare(const ScratchDirectory& directory) {
  std::vector<std::string> lines;
  for (int number = 1; number <= 60; ++number) {
    std::string line = "event " + std::to_string(number);
    if (number % 3 == 0) line += " ON-LINE";
    if (number % 3 == 1 && number % 2 == 0) line += " POSTED";
    lines.push_back(line);
  }
  directory.write("log.txt", crlf_lines(lines));
  directory.write("cfg.txt", config_lines(directory.dos_path() + "\\log.txt",
                                          directory.dos_path() + "\\posts.txt"));
}

TerminalRunResult run_on_terminal(const ScratchDirectory& directory,
                                  std::vector<std::pair<std::string, std::string>> environment) {
  TerminalRun run;
  run.arguments = {KELPIX_BINARY, directory.dos_path() + "\\cfg.txt"};
  run.columns = kColumns;
  run.rows = kRows;
  run.environment = std::move(environment);
  // A terminal that cannot answer the cursor query is never sent one.
  run.answer_cursor_query = false;
  return run_in_terminal(run);
}

std::vector<std::string> rows_of(const TerminalScreen& screen) {
  std::vector<std::string> rows = screen.scroll_back;
  for (int row = 1; row <= screen.rows; ++row) rows.push_back(screen.row_text(row));
  return rows;
}

// What the terminal's line discipline makes of bytes written to it: each LF
// goes out as CR LF.
std::string as_the_terminal_passes_it(const std::string& bytes) {
  std::string passed;
  for (char c : bytes) {
    if (c == '\n') passed += '\r';
    passed += c;
  }
  return passed;
}

class DumbTerminal : public ::testing::TestWithParam<std::string> {};

// The terminal gets exactly what redirected output gets: the same bytes, CR
// LF line ends, no escape sequence, no cursor query.
TEST_P(DumbTerminal, GetsTheRedirectedForm) {
  ScratchDirectory redirected_directory;
  prepare(redirected_directory);
  const RunResult redirected = run_kelpix({redirected_directory.dos_path() + "\\cfg.txt"},
                                          in_directory(redirected_directory.path()));

  ScratchDirectory directory;
  prepare(directory);
  const TerminalRunResult result = run_on_terminal(directory, {{"TERM", GetParam()}});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.output;
  EXPECT_EQ(result.output, as_the_terminal_passes_it(redirected.output));
  EXPECT_EQ(directory.read("posts.txt"), redirected_directory.read("posts.txt"));
  EXPECT_NE(redirected.output.find("found message post # 2"), std::string::npos);
}

// An empty value removes TERM from the program's environment.
INSTANTIATE_TEST_SUITE_P(Names, DumbTerminal, ::testing::Values("dumb", ""),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param.empty() ? std::string("Unset") : info.param;
                         });

bool coloured(const ScreenCell& cell) {
  return cell.foreground.kind != ScreenColour::Kind::kDefault ||
         cell.background.kind != ScreenColour::Kind::kDefault || cell.blink;
}

// The same texts at the same places, the same scrolling, the cursor in the
// same place; every cell in the terminal's own colours, nothing blinking, and
// no colour code ever sent (a reset alone is all).
TEST(NoColour, SameScreenWithoutColourOrBlinking) {
  ScratchDirectory coloured_directory;
  prepare(coloured_directory);
  const TerminalRunResult with_colour = run_on_terminal(coloured_directory, {});
  ScratchDirectory directory;
  prepare(directory);
  const TerminalRunResult result = run_on_terminal(directory, {{"NO_COLOR", "1"}});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(rows_of(result.screen), rows_of(with_colour.screen));
  EXPECT_EQ(result.screen.cursor.row, with_colour.screen.cursor.row);
  EXPECT_EQ(result.screen.cursor.column, with_colour.screen.cursor.column);
  EXPECT_EQ(directory.read("posts.txt"), coloured_directory.read("posts.txt"));

  bool any_colour = false;
  for (const ScreenCell& cell : with_colour.screen.cells) any_colour = any_colour || coloured(cell);
  EXPECT_TRUE(any_colour) << "the coloured run shows colours";
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      EXPECT_FALSE(coloured(result.screen.at(row, column))) << row << "," << column;
    }
  }
  const std::regex graphic_rendition("\x1b\\[[0-9;]*m");
  for (std::sregex_iterator it(result.output.begin(), result.output.end(), graphic_rendition), end;
       it != end; ++it) {
    EXPECT_EQ(it->str(), "\x1b[0m");
  }
}

}  // namespace
}  // namespace kelpix::testing
