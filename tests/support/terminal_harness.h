// Runs a program on a terminal that tests can look at: a pseudo-terminal of a
// chosen size whose other end feeds a terminal emulator library. The test
// decides what the screen shows before the start and where the cursor is;
// the emulator's answer to the cursor-position request waits in the input
// before the program starts, or comes when the request does, or never.
// Afterwards the final screen can be read cell by cell with its
// colours and blinking, with the cursor, the scroll-back and the modes that
// the program should have restored.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/terminal.h"

namespace kelpix::testing {

struct ScreenColour {
  enum class Kind { kDefault, kIndexed, kRgb };
  Kind kind = Kind::kDefault;
  int index = 0;
  int red = 0, green = 0, blue = 0;

  friend bool operator==(const ScreenColour&, const ScreenColour&) = default;
};

struct ScreenCell {
  char32_t character = U' ';
  ScreenColour foreground;
  ScreenColour background;
  bool blink = false;
};

struct TerminalScreen {
  int columns = 0;
  int rows = 0;
  std::vector<ScreenCell> cells;
  host::CursorPosition cursor;
  bool cursor_visible = true;
  // Lines pushed off the top, oldest first, as UTF-8 without trailing blanks.
  std::vector<std::string> scroll_back;
  // Found by probing after the run: a line feed on the last row scrolls the
  // whole screen, and a character in the last column wraps.
  bool full_screen_scrolls = false;
  bool auto_wrap = false;

  // 1-based.
  const ScreenCell& at(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))];
  }
  // The row as UTF-8, trailing blanks removed.
  std::string row_text(int row) const;
  // Columns `from` to `to` of the row as UTF-8, blanks kept.
  std::string text(int row, int from, int to) const;
};

// The emulator alone, for tests that feed it bytes themselves.
class VirtualTerminal {
 public:
  VirtualTerminal(int columns, int rows);
  ~VirtualTerminal();
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  void feed(std::string_view bytes);
  // A new size, as a window that the user drags.
  void resize(int columns, int rows);
  // What the terminal has answered (cursor reports) since the last call.
  std::string take_answers();
  // The screen now; with `probe` set the modes are probed too, which changes
  // the screen, so it is for the end of a run.
  TerminalScreen screen(bool probe = false);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

struct TerminalRun {
  // The program and its arguments; arguments[0] is the program's path.
  std::vector<std::string> arguments;
  // Added to (or, with an empty value, removed from) the environment. TERM is
  // xterm-256color and LANG C.UTF-8 unless given; COLORTERM is removed.
  std::vector<std::pair<std::string, std::string>> environment;
  int columns = 80;
  int rows = 25;
  // Lines shown from row 1 before the program starts.
  std::vector<std::string> screen_before;
  host::CursorPosition start{1, 1};
  bool answer_cursor_query = true;
  // The answer (and the keys typed ahead of it) is put in the terminal's input
  // before the program starts, so it is there when the program asks however
  // slowly the machine runs; otherwise the emulator answers when the query
  // arrives, and a program that gives up waiting meanwhile starts on row H.
  bool answer_ahead = true;
  // Keys that arrive just before the answer, as though typed ahead.
  std::string typed_before_answer;
  // The program runs in a process group of its own, not the terminal's
  // foreground group, as `program &` in a shell does.
  bool in_background = false;
  // Where the program starts; empty for the test's own directory.
  std::string working_directory;
  std::chrono::milliseconds time_limit{20000};
};

struct TerminalRunResult {
  TerminalScreen screen;
  // The exit status, or -1 when the program did not end by itself in time.
  int exit_status = -1;
  // Every byte that the program wrote.
  std::string output;
};

TerminalRunResult run_in_terminal(const TerminalRun& run);

// The colour that a PC colour (0 to 15) shows as: 16-colour SGR gives the
// terminal's indexed colours, 24-bit the standard palette.
ScreenColour pc_colour(int colour, bool true_colour);

}  // namespace kelpix::testing
