// What a terminal must show after a run of the console: the cell model's
// picture of the same run, with the screen from before the run under every
// cell the run never wrote (scrolled up as the print area scrolled), row H
// untouched, every row that scrolled off in the scroll-back once and in
// order, the cursor shown at the print position, and the terminal's modes
// given back.
#pragma once

#include <string>
#include <vector>

#include "host/terminal.h"
#include "support/terminal_harness.h"
#include "support/terminal_model_console.h"

namespace kelpix::testing {

// A distinct line on every row, for the screen before a run.
std::vector<std::string> screen_before(int columns, int rows);

class ExpectedScreen {
 public:
  ExpectedScreen(void (*run)(console::Console&), int columns, int rows, host::CursorPosition start,
                 bool true_colour);

  // Adds a failure for every difference.
  void check(const TerminalScreen& screen) const;

  const console::CellModel& model() const { return oracle_.model(); }
  const std::vector<std::string>& before() const { return before_; }

 private:
  struct CellPicture {
    char32_t character;
    bool written;
    std::uint8_t attribute;
  };
  CellPicture expected_cell(int row, int column, int scrolls) const;
  std::string scrolled_off_text(int index) const;
  bool check_cell(const TerminalScreen& screen, int row, int column) const;

  int columns_;
  int rows_;
  int width_;
  std::vector<std::string> before_;
  ModelConsole oracle_;
  bool true_colour_;
};

}  // namespace kelpix::testing
