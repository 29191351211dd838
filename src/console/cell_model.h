// The display as cells: W columns by H rows, each cell a character byte and
// an attribute byte, with the print position and the current colour. Every
// console operation takes effect here at once; the model knows nothing of
// terminals. Rows 1 to H - 1 are the print area; row H is never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/console_rules.h"

namespace kelpix::console {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0;
  // False for a cell that still shows what the display showed before the run:
  // its content is not known to the model and is never redrawn.
  bool written = false;

  friend bool operator==(const Cell&, const Cell&) = default;
};

// Bits 0 to 3 the character's colour, bits 4 to 6 the background, bit 7 blink.
constexpr std::uint8_t attribute_of(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground & 15) | ((background & 7) << 4) |
                                   (foreground >= 16 ? 128 : 0));
}

constexpr std::uint8_t kStartAttribute = attribute_of(7, 0);

// What the model tells whoever shows it, as it happens. The model keeps
// neither: a row that scrolls off is gone from it at once, and it has no
// cursor of its own to show or hide.
class CellModelListener {
 public:
  // Row 1 of the print area, W cells, just before it leaves the top.
  virtual void row_scrolled_off(const Cell* cells) = 0;
  // A print or a move has used the print position.
  virtual void print_position_used() = 0;

 protected:
  ~CellModelListener() = default;
};

class CellModel {
 public:
  // `start_row` and `start_column` are the display's cursor when the run
  // begins. A cursor on row H puts the print position on row H - 1, and the
  // print area scrolls once at the first operation.
  CellModel(int width, int height, int start_row, int start_column);

  // Tells `listener` of every later scroll and use of the print position;
  // it must outlive the model.
  void set_listener(CellModelListener& listener) { listener_ = &listener; }

  int width() const { return width_; }
  int height() const { return height_; }
  int row() const { return row_; }
  // 1 to W + 1; W + 1 is the pending wrap after a character in column W.
  int column() const { return column_; }
  std::uint8_t attribute() const { return attribute_; }

  // Raises error 5 for a foreground outside 0..31 or a background outside
  // 0..15; the colour stays as it was.
  void set_colour(int foreground, int background) {
    begin_operation();
    check_colour(foreground, background);
    attribute_ = attribute_of(foreground, background);
  }
  // Raises error 5 for a column outside 1..W; the position stays as it was.
  void move_to_column(int column) {
    begin_operation();
    check_column(column, width_);
    column_ = column;
    if (listener_ != nullptr) listener_->print_position_used();
  }
  // The text as one item: a line end first when it does not fit on the rest
  // of the row, then its bytes with wraps, then the line end if asked for.
  void print_text(std::string_view text, bool line_end);
  // The value's number text and one blank, as one item.
  void print_number(float value, bool line_end);
  // Console::print_in_place: the texts that fit in the row from the column
  // on are gathered and their cells written once, as the last of them leave
  // them; one that does not fit is printed as print_text prints it.
  void print_in_place(const PlaceInRow& place, TextsInPlace& texts);

  // The cell at a 1-based row and column, row H included.
  const Cell& cell(int row, int column) const { return row_cells(row)[column - 1]; }
  const Cell* row_cells(int row) const;

 private:
  void begin_operation() {
    if (start_scroll_pending_) {
      start_scroll_pending_ = false;
      scroll();
    }
  }
  void print_item(std::string_view item, bool line_end);
  void line_end();
  void scroll();
  std::size_t print_row_offset(int row) const {
    int index = top_ + row - 1;
    if (index >= print_rows_) index -= print_rows_;
    return static_cast<std::size_t>(index) * width_;
  }
  Cell* print_row(int row) { return print_area_.data() + print_row_offset(row); }

  int width_;
  int height_;
  int print_rows_;  // H - 1
  int row_;
  int column_;
  std::uint8_t attribute_ = kStartAttribute;
  bool start_scroll_pending_ = false;
  CellModelListener* listener_ = nullptr;
  // Rows 1 to H - 1 as a ring: scrolling moves `top_` instead of the cells.
  std::vector<Cell> print_area_;
  int top_ = 0;
  std::vector<Cell> bottom_row_;
  std::vector<Cell> blank_row_;
};

}  // namespace kelpix::console
