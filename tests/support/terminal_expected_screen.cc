/*
 * Works out the screen a console run should leave and compares a terminal's screen with it. The
 * constructor plays the run on a model console; check() then takes written cells from that model
 * and the others from the text that stood there before, shifted up by the number of rows scrolled
 * off. The last row, the scroll-back, the cursor and the modes are compared as well. Rows and
 * columns count from 1, while the stored lines are indexed from 0.
 */
#include "support/terminal_expected_screen.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "console/code_page_437.h"

namespace kelpix::testing {
namespace {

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

}  // namespace

std::vector<std::string> screen_before(int columns, int rows) {
  std::vector<std::string> lines;
  for (int row = 1; row <= rows; ++row) {
    std::string line = "old" + std::to_string(row) + ":";
    while (static_cast<int>(line.size()) < columns) {
      // The letter depends on row and column, so text moved by one place no longer matches: row 1
      // begins "old1:" and goes on with (5 + 1) % 26 = 6, the letter g.
      line += static_cast<char>('a' + (line.size() + row) % 26);
    }
    lines.push_back(line.substr(0, static_cast<std::size_t>(columns)));
  }
  return lines;
}

// width_ is 40 on any terminal narrower than 80, so it can exceed columns_. It must stay declared
// ahead of oracle_, which is built from it.
ExpectedScreen::ExpectedScreen(void (*run)(console::Console&), int columns, int rows,
                               host::CursorPosition start, bool true_colour)
    : columns_(columns),
      rows_(rows),
      width_(columns >= 80 ? 80 : 40),
      before_(screen_before(columns, rows)),
      oracle_(width_, rows, start.row, start.column),
      true_colour_(true_colour) {
  run(oracle_);
}

// The ASSERT lines leave the method at once when the sizes differ, so the loops below never index
// a screen of another size.
void ExpectedScreen::check(const TerminalScreen& screen) const {
  const console::CellModel& model = oracle_.model();
  ASSERT_EQ(screen.columns, columns_);
  ASSERT_EQ(screen.rows, rows_);
  // One report per screen is enough to see what went wrong.
  bool cells_match = true;
  for (int row = 1; row < rows_ && cells_match; ++row) {
    for (int column = 1; column <= columns_ && cells_match; ++column) {
      cells_match = check_cell(screen, row, column);
    }
  }
  EXPECT_EQ(screen.row_text(rows_), trimmed(before_[rows_ - 1])) << "row H is never written";
  std::vector<std::string> scroll_back;
  const int scrolls = static_cast<int>(oracle_.scrolled_off_row_count());
  for (int index = 0; index < scrolls; ++index) scroll_back.push_back(scrolled_off_text(index));
  EXPECT_EQ(screen.scroll_back, scroll_back);
  EXPECT_EQ(screen.cursor.row, model.row());
  EXPECT_EQ(screen.cursor.column, std::min({model.column(), width_, columns_}));
  EXPECT_TRUE(screen.cursor_visible);
  EXPECT_TRUE(screen.full_screen_scrolls) << "scrolling region not given back";
  EXPECT_TRUE(screen.auto_wrap);
}

// The model's row after `scrolls` scrolls: an unwritten cell shows the
// screen's original row `row + scrolls`; columns past W scroll along.
ExpectedScreen::CellPicture ExpectedScreen::expected_cell(int row, int column, int scrolls) const {
  // After 2 scrolls, row 3 shows what stood on row 5. The last row takes no part in scrolling, so
  // on 25 rows, row 24 after one scroll is blank instead of showing old row 25.
  const int original_row = row + scrolls;
  if (column <= width_) {
    const console::Cell& cell = oracle_.model().cell(row, column);
    if (cell.written) {
      return {console::code_page_437_to_unicode(cell.character), true, cell.attribute};
    }
  }
  if (original_row < rows_) {
    return {static_cast<char32_t>(before_[original_row - 1][column - 1]), false, 0};
  }
  return {U' ', false, 0};
}

std::string ExpectedScreen::scrolled_off_text(int index) const {
  const console::Cell* cells = oracle_.scrolled_off_row(static_cast<std::size_t>(index));
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    if (column <= width_ && cells[column - 1].written) {
      text += utf8(console::code_page_437_to_unicode(cells[column - 1].character));
    } else if (index + 1 < rows_) {
      // Index 0 is the first row to leave, which was row 1 and is before_[0]. From index rows_ - 1
      // on, the row had come in blank from below.
      text += before_[index][column - 1];
    } else {
      text += ' ';
    }
  }
  return trimmed(text);
}

bool ExpectedScreen::check_cell(const TerminalScreen& screen, int row, int column) const {
  const CellPicture expected =
      expected_cell(row, column, static_cast<int>(oracle_.scrolled_off_row_count()));
  const ScreenCell& cell = screen.at(row, column);
  const auto where = "row " + std::to_string(row) + " column " + std::to_string(column);
  bool same = cell.character == expected.character;
  EXPECT_EQ(cell.character, expected.character) << where;
  if (same && expected.written) {
    // The low four bits are the foreground, the next three the background and the top bit blink:
    // 0x9E gives foreground 14, background 1, blinking. Unwritten cells are compared by character
    // alone.
    same = cell.foreground == pc_colour(expected.attribute & 15, true_colour_) &&
           cell.background == pc_colour((expected.attribute >> 4) & 7, true_colour_) &&
           cell.blink == ((expected.attribute & 128) != 0);
    EXPECT_TRUE(same) << where << ": colours or blink differ";
  }
  return same;
}

}  // namespace kelpix::testing
