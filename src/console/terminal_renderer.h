// Shows the cell model on a terminal driven by a byte stream. It remembers
// what the terminal shows and sends only the differences, so it can be asked
// for a frame as often or as rarely as wanted. Rows that scroll off the top
// of the model are replayed as scrolls of the whole screen, which every
// terminal keeps in its scroll-back (a scroll of a smaller region not
// everywhere), each once and in order, and its last row is put back as it was.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/cell_model.h"
#include "host/terminal.h"

namespace kelpix::console {

struct TerminalStyle {
  // 24-bit colour with the standard palette's exact values; else 16-colour SGR.
  bool true_colour = false;
  // Code page 437 translated to UTF-8; else the bytes themselves.
  bool utf8 = false;
  // The terminal's own width; columns of the model past it are not shown.
  int columns = 80;
  // Colours and blinking; without them (NO_COLOR) every cell is drawn in the
  // terminal's own colours, at the same places.
  bool colour = true;
};

// Reads the model it is built for and hears from it (as its listener) which
// rows scrolled off and whether the print position was used; it holds those
// rows until the next frame.
class TerminalRenderer final : public CellModelListener {
 public:
  TerminalRenderer(host::Terminal& terminal, const CellModel& model, TerminalStyle style);

  // Sends what changed since the last frame, the rows that scrolled off
  // first, and forgets those rows.
  void draw(const CellModel& model);
  // A full frame, then the terminal's cursor and colour at the print
  // position, ready for someone else to write there. What the terminal's
  // cursor and colour are afterwards is no longer known.
  void yield_cursor(const CellModel& model);
  // A full frame, then the terminal as it was found: colours, scrolling
  // region, auto-wrap, the cursor shown at the print position.
  void restore(const CellModel& model);
  // What gives the terminal back without a frame, wherever its cursor is:
  // what a stop sends (Terminal::hold_for_display).
  static std::string_view give_back_bytes();
  // The terminal was given away and taken back, or resized: nothing of what
  // it shows is known any more, so the next frame sets it up, paints every
  // cell the model has written and erases what someone else wrote between
  // them and below the print row.
  void forget_terminal();
  // The terminal has this size now. The model keeps its own: its last row
  // is shown on the terminal's last row and the rows above as far as the
  // terminal reaches, the scrolling region inside the terminal.
  void fit_terminal(host::TerminalSize size);

  void row_scrolled_off(const Cell* cells) override;
  void print_position_used() override { drawn_ = true; }

  // Rows that scrolled off and wait for the next frame.
  std::size_t held_row_count() const { return held_row_count_; }
  // Bytes handed to the terminal so far.
  std::uint64_t bytes_sent() const { return bytes_sent_; }

 private:
  struct ShownCell {
    Cell cell;
    bool known = true;  // false after the terminal scrolled a row in
  };
  // A cell that was never written shows what it showed before: it is left.
  static bool needs_painting(const Cell& cell, const ShownCell& shown) {
    return cell.written && !(shown.known && shown.cell == cell);
  }
  struct Glyph {
    char bytes[4];
    std::uint8_t length;
  };

  // Whether the frame sent anything.
  bool draw_frame(const CellModel& model);
  void set_up();
  void replay_scrolled_off_rows();
  int first_shown_row() const;
  ShownCell* shown_row_or(int row, std::vector<ShownCell>& outside);
  void forget_top_shown_row();
  void take_inserted_rows_as_blank(int count);
  void set_region(int top, int bottom);
  void paint_row(int row, const Cell* cells, ShownCell* shown);
  void clear_unwritten_cells(int row, const Cell* cells, ShownCell* shown);
  void erase_below_print_row(const CellModel& model);
  // A row is painted cell by cell up to `painted_end`, and from there erased
  // to the end of the line when `erased`.
  struct RowEnd {
    int painted_end;
    bool erased;
  };
  RowEnd row_end(const Cell* cells, const ShownCell* shown) const;
  void move_to(int row, int column, const Cell* cells, ShownCell* shown);
  bool resending_is_shorter(int column, const Cell* cells, const ShownCell* shown) const;
  void put_cells(const Cell* cells, int count);
  void put_cell(const Cell& cell);
  void place_cursor(int row, int column);
  void use_attribute(std::uint8_t attribute);
  void flush();
  void write_out();
  void flush_if_large();
  ShownCell* shown_row(int row);

  host::Terminal& terminal_;
  TerminalStyle style_;
  int print_rows_;
  int model_columns_;
  int shown_columns_;
  bool set_up_ = false;
  bool restored_ = false;
  // Whether the model's print position has been used: from then on the
  // cursor is hidden.
  bool drawn_ = false;
  // Someone else has written to the terminal since the cursor was last
  // yielded and the console has shown nothing since: the cursor is theirs
  // to leave.
  bool cursor_yielded_ = false;
  // The terminal was forgotten: the next frame erases what stands between
  // the written cells of the report's rows, and below the print row.
  bool clear_unwritten_ = false;
  // The rows that scrolled off the model since the last frame, in order,
  // each W cells: the first `held_row_count_` rows of `held_rows_`, which
  // keeps its size from frame to frame.
  std::vector<Cell> held_rows_;
  std::size_t held_row_count_ = 0;
  // Rows 1 to H - 1 as the terminal shows them, as a ring like the model's.
  std::vector<ShownCell> shown_;
  int shown_top_ = 0;
  // Where the terminal's cursor is and which attribute its colours give;
  // 0 means not known.
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  int terminal_attribute_ = -1;
  // The terminal's rows, and how far the model's rows are above them: model
  // row r is the terminal's row r - row_offset_.
  int terminal_rows_;
  int row_offset_ = 0;
  // The scrolling region the terminal has, where a line end scrolls.
  int region_top_ = 1;
  int region_bottom_;
  std::array<std::string, 16> foreground_codes_;
  std::array<std::string, 8> background_codes_;
  std::array<Glyph, 256> glyphs_;
  std::string out_;
  std::uint64_t bytes_sent_ = 0;
};

}  // namespace kelpix::console
