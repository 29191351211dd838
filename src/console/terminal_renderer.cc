#include "console/terminal_renderer.h"

#include <algorithm>

#include "console/code_page_437.h"

namespace kelpix::console {
namespace {

struct Rgb {
  int red, green, blue;
};

// The standard 16-colour PC text palette.
constexpr std::array<Rgb, 16> kPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The PC numbers its colours blue-green-red, SGR red-green-blue.
constexpr std::array<int, 8> kSgrColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Bytes that would be taken as controls are never sent as they are.
bool is_control(std::uint8_t byte) {
  return byte < 32 || byte == 127 || (byte >= 128 && byte < 160);
}

void append_number(std::string& out, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) out += digits[--count];
}

void append_rgb(std::string& out, const Rgb& colour) {
  append_number(out, colour.red);
  out += ';';
  append_number(out, colour.green);
  out += ';';
  append_number(out, colour.blue);
}

// SGR numbers a background ten above the same foreground.
enum class Layer { kForeground = 0, kBackground = 10 };

// A palette colour as an SGR code: its exact value, or the 16-colour number
// (bright foregrounds from 90).
std::string colour_code(int colour, Layer layer, bool true_colour) {
  const int above_foreground = static_cast<int>(layer);
  std::string code;
  if (true_colour) {
    append_number(code, 38 + above_foreground);
    code += ";2;";
    append_rgb(code, kPalette[colour]);
  } else {
    append_number(code, (colour < 8 ? 30 : 90) + above_foreground + kSgrColour[colour & 7]);
  }
  return code;
}

int foreground_of(std::uint8_t attribute) { return attribute & 15; }
int background_of(std::uint8_t attribute) { return (attribute >> 4) & 7; }
bool blinks(std::uint8_t attribute) { return (attribute & 128) != 0; }

void append_utf8(char32_t code_point, char (&bytes)[4], std::uint8_t& length) {
  if (code_point < 0x80) {
    bytes[0] = static_cast<char>(code_point);
    length = 1;
  } else if (code_point < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
    bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    length = 2;
  } else {
    bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    length = 3;
  }
}

// Beyond this the gathered bytes go out before more are gathered, so a
// long replay of scrolled rows needs no unbounded buffer.
constexpr std::size_t kFlushSize = 64 * 1024;
// Re-sending more unchanged cells than this is never shorter than a cursor
// move (ESC [ n C).
constexpr int kLongestResentGap = 4;
// Down a row, scrolling at the bottom of the region, as a line feed does;
// and the same with a carriage return first.
constexpr std::string_view kIndex =
    "\x1b"
    "D";
constexpr std::string_view kNextLine =
    "\x1b"
    "E";
// The whole screen as the scrolling region (which homes the cursor, so it
// is saved and put back around that), plain colours, auto-wrap on.
constexpr std::string_view kWholeScreenBack =
    "\x1b"
    "7\x1b[r\x1b"
    "8\x1b[0m\x1b[?7h";
constexpr std::string_view kCursorShown = "\x1b[?25h";
constexpr std::string_view kGiveBack =
    "\x1b"
    "7\x1b[r\x1b"
    "8\x1b[0m\x1b[?7h\x1b[?25h";
static_assert(kGiveBack.substr(0, kWholeScreenBack.size()) == kWholeScreenBack &&
              kGiveBack.substr(kWholeScreenBack.size()) == kCursorShown);
// Blanks at the end of a row go as an erase to the end of the line (three
// bytes) once there are more of them than that costs.
constexpr int kShortestErasedTail = 4;

}  // namespace

TerminalRenderer::TerminalRenderer(host::Terminal& terminal, const CellModel& model,
                                   TerminalStyle style)
    : terminal_(terminal),
      style_(style),
      print_rows_(model.height() - 1),
      model_columns_(model.width()),
      shown_columns_(std::clamp(style.columns, 1, model.width())),
      shown_(static_cast<std::size_t>(print_rows_) * model.width()),
      terminal_rows_(print_rows_ + 1),
      region_bottom_(print_rows_ + 1) {
  // At start the terminal shows just what the model does not know.
  for (int row = 1; row <= print_rows_; ++row) {
    const Cell* cells = model.row_cells(row);
    ShownCell* shown = shown_row(row);
    for (int column = 0; column < model.width(); ++column) shown[column] = {cells[column], true};
  }
  for (int colour = 0; colour < 16; ++colour) {
    foreground_codes_[colour] = colour_code(colour, Layer::kForeground, style.true_colour);
  }
  for (int colour = 0; colour < 8; ++colour) {
    background_codes_[colour] = colour_code(colour, Layer::kBackground, style.true_colour);
  }
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<std::uint8_t>(value);
    Glyph& glyph = glyphs_[value];
    if (style.utf8) {
      append_utf8(code_page_437_to_unicode(byte), glyph.bytes, glyph.length);
    } else {
      glyph.bytes[0] = is_control(byte) ? '?' : static_cast<char>(byte);
      glyph.length = 1;
    }
  }
  out_.reserve(kFlushSize + 4096);
}

TerminalRenderer::ShownCell* TerminalRenderer::shown_row(int row) {
  int index = shown_top_ + row - 1;
  if (index >= print_rows_) index -= print_rows_;
  return shown_.data() + static_cast<std::size_t>(index) * model_columns_;
}

void TerminalRenderer::set_up() {
  set_up_ = true;
  out_ += "\x1b[?25l\x1b[?7l";
  if (terminal_rows_ >= 3) set_region(1, print_rows_);
}

void TerminalRenderer::draw(const CellModel& model) {
  if (draw_frame(model)) cursor_yielded_ = false;
  flush();
}

bool TerminalRenderer::draw_frame(const CellModel& model) {
  if (restored_) return false;
  if (!set_up_) {
    if (!drawn_ && held_row_count_ == 0) {
      // Only colours were set: nothing on the screen can differ yet.
      return false;
    }
    set_up();
  }
  const std::uint64_t sent_before = bytes_sent_ + out_.size();
  replay_scrolled_off_rows();
  if (clear_unwritten_) erase_below_print_row(model);
  for (int row = first_shown_row(); row <= print_rows_; ++row) {
    paint_row(row, model.row_cells(row), shown_row(row));
  }
  clear_unwritten_ = false;
  return bytes_sent_ + out_.size() != sent_before;
}

void TerminalRenderer::row_scrolled_off(const Cell* cells) {
  const std::size_t columns = static_cast<std::size_t>(model_columns_);
  const std::size_t held = held_row_count_ * columns;
  if (held_rows_.size() < held + columns) held_rows_.resize(held + columns);
  std::copy_n(cells, columns, held_rows_.data() + held);
  ++held_row_count_;
}

// Only a scroll of the whole screen reaches the scroll-back of every
// terminal, and it moves row H up with the rest. So the rows that left the
// model are painted, at most H - 2 at a time, on rows 1 to b as they were
// when they left, b scrolls of the whole screen push them away, and b lines
// inserted in the rows from H - b to H move row H back down, untouched,
// whatever it shows.
void TerminalRenderer::replay_scrolled_off_rows() {
  const std::size_t count = held_row_count();
  const int height = print_rows_ + 1;
  // Where the terminal's first row is among the model's (above row 1 when
  // the terminal has more rows than the model).
  const int top = 1 + row_offset_;
  std::vector<ShownCell> outside;
  std::size_t index = 0;
  while (index < count) {
    if (terminal_rows_ < 3) {
      // No region to scroll in: the rows are simply painted anew.
      forget_top_shown_row();
      ++index;
      continue;
    }
    const int batch = static_cast<int>(
        std::min<std::size_t>(count - index, static_cast<std::size_t>(terminal_rows_ - 2)));
    set_region(0, 0);
    // The batch is painted on the terminal's rows 1 to b, where it already
    // shows the first of them (or most of it), each row reached by a
    // next-line, then b indexes on row H push them all off the top at once.
    // Escapes rather than CR and LF: the terminal driver hands every LF on
    // by itself (it may add a CR), which costs far more than the bytes.
    for (int row = top; row < top + batch; ++row) {
      const std::size_t held = index + static_cast<std::size_t>(row - top);
      ShownCell* shown = shown_row_or(row, outside);
      paint_row(row, held_rows_.data() + held * model_columns_, shown);
    }
    index += static_cast<std::size_t>(batch);
    if (cursor_row_ != height || cursor_column_ == 0) place_cursor(height, 1);
    for (int scrolled = 0; scrolled < batch; ++scrolled) out_ += kIndex;
    for (int scrolled = 0; scrolled < batch; ++scrolled) forget_top_shown_row();
    set_region(height - batch, height);
    place_cursor(height - batch, 1);
    out_ += "\x1b[";
    append_number(out_, batch);
    out_ += 'L';
    take_inserted_rows_as_blank(batch);
    flush_if_large();
  }
  if (count > 0 && terminal_rows_ >= 3) set_region(1, print_rows_);
  held_row_count_ = 0;
}

// The model's rows that the terminal shows; a row above the terminal's top
// (it has fewer rows than the model) is not painted.
int TerminalRenderer::first_shown_row() const { return std::max(1, 1 + row_offset_); }

// A row of what the terminal shows; a row outside the model (the terminal
// has more rows) is painted as though nothing of it were known.
TerminalRenderer::ShownCell* TerminalRenderer::shown_row_or(int row,
                                                            std::vector<ShownCell>& outside) {
  if (row >= 1) return shown_row(row);
  outside.assign(static_cast<std::size_t>(model_columns_), ShownCell{Cell{}, false});
  return outside.data();
}

void TerminalRenderer::fit_terminal(host::TerminalSize size) {
  if (size.rows < 1 || size.columns < 1) return;
  terminal_rows_ = size.rows;
  row_offset_ = print_rows_ + 1 - terminal_rows_;
  style_.columns = size.columns;
  shown_columns_ = std::clamp(style_.columns, 1, model_columns_);
}

// What the terminal showed on row 1 is gone; the rows below moved up and the
// bottom row of the print area shows something the renderer does not know.
void TerminalRenderer::forget_top_shown_row() {
  shown_top_ = shown_top_ + 1 == print_rows_ ? 0 : shown_top_ + 1;
  ShownCell* entered = shown_row(print_rows_);
  std::fill(entered, entered + model_columns_, ShownCell{Cell{}, false});
}

// The lines just inserted above row H are the print area's last `count`
// rows, erased as an erase to the end of the line does: blanks in the
// colours in use, though not blinking. So a row painted there later sends
// only what differs from those blanks.
void TerminalRenderer::take_inserted_rows_as_blank(int count) {
  if (terminal_attribute_ < 0 || blinks(static_cast<std::uint8_t>(terminal_attribute_))) return;
  const ShownCell blank{Cell{' ', static_cast<std::uint8_t>(terminal_attribute_), true}, true};
  // On a terminal taller than the model some of them are above its rows.
  for (int row = std::max(1, print_rows_ - count + 1); row <= print_rows_; ++row) {
    ShownCell* shown = shown_row(row);
    std::fill(shown, shown + model_columns_, blank);
  }
}

// Rows `top` to `bottom` of the model as the scrolling region, as far as
// the terminal shows them; 0, 0 for the whole screen. Either puts the
// cursor home.
void TerminalRenderer::set_region(int top, int bottom) {
  const int shown_top = std::max(1, top - row_offset_);
  const int shown_bottom = bottom - row_offset_;
  const bool region = top > 0 && shown_bottom > shown_top;
  out_ += "\x1b[";
  if (region) {
    append_number(out_, shown_top);
    out_ += ';';
    append_number(out_, shown_bottom);
  }
  out_ += 'r';
  region_top_ = region ? shown_top + row_offset_ : 1 + row_offset_;
  region_bottom_ = region ? bottom : print_rows_ + 1;
  cursor_row_ = 1 + row_offset_;
  cursor_column_ = 1;
}

void TerminalRenderer::paint_row(int row, const Cell* cells, ShownCell* shown) {
  if (clear_unwritten_) clear_unwritten_cells(row, cells, shown);
  const RowEnd end_of_row = row_end(cells, shown);
  const int tail = end_of_row.painted_end;
  for (int column = 0; column < tail;) {
    if (!needs_painting(cells[column], shown[column])) {
      ++column;
      continue;
    }
    move_to(row, column + 1, cells, shown);
    int end = column + 1;
    while (end < tail && needs_painting(cells[end], shown[end])) ++end;
    put_cells(cells + column, end - column);
    for (; column < end; ++column) shown[column] = {cells[column], true};
  }
  if (!end_of_row.erased) return;
  move_to(row, tail + 1, cells, shown);
  use_attribute(cells[tail].attribute);
  out_ += "\x1b[K";
  for (int column = tail; column < shown_columns_; ++column) shown[column] = {cells[tail], true};
}

// After the terminal was given away, the cells between written ones on a
// row of the report show whatever was written there meanwhile (a shell's
// "Stopped"): they are erased to the terminal's own blank. Rows the report
// never wrote keep what they show.
void TerminalRenderer::clear_unwritten_cells(int row, const Cell* cells, ShownCell* shown) {
  const Cell* end = cells + shown_columns_;
  if (std::none_of(cells, end, [](const Cell& cell) { return cell.written; })) return;
  for (int column = 0; column < shown_columns_;) {
    if (cells[column].written || shown[column].known) {
      ++column;
      continue;
    }
    int past = column;
    while (past < shown_columns_ && !cells[past].written && !shown[past].known) {
      shown[past] = {cells[past], true};
      ++past;
    }
    move_to(row, column + 1, cells, shown);
    out_ += "\x1b[0m\x1b[";
    append_number(out_, past - column);
    out_ += 'X';
    terminal_attribute_ = -1;
    column = past;
  }
}

// Below the print row the report has written nothing yet; what the
// terminal shows there after it was given away is someone else's (a
// shell's "Stopped" and its prompt), so it is erased.
void TerminalRenderer::erase_below_print_row(const CellModel& model) {
  const int below = model.row() + 1;
  if (below - row_offset_ > terminal_rows_) return;
  place_cursor(below, 1);
  out_ += "\x1b[0m\x1b[J";
  terminal_attribute_ = -1;
}

// Where a run of written blanks that ends the row begins, when erasing to
// the end of the line paints it for less than the blanks themselves: the
// terminal fills erased cells with the colours in use, though not with
// blinking, and erases up to its own right edge, so only where the model
// reaches that edge. When the terminal already shows every blank of the
// run, the row is painted only up to it; else up to its width, blank by
// blank.
TerminalRenderer::RowEnd TerminalRenderer::row_end(const Cell* cells,
                                                   const ShownCell* shown) const {
  const RowEnd whole_row{shown_columns_, false};
  if (shown_columns_ != style_.columns) return whole_row;
  const Cell& last = cells[shown_columns_ - 1];
  if (!last.written || last.character != ' ' || blinks(last.attribute)) return whole_row;
  int start = shown_columns_ - 1;
  while (start > 0 && cells[start - 1] == last) --start;
  int differing = 0;
  for (int column = start; column < shown_columns_; ++column) {
    if (!shown[column].known || !(shown[column].cell == last)) ++differing;
  }
  if (differing >= kShortestErasedTail) return {start, true};
  return differing == 0 ? RowEnd{start, false} : whole_row;
}

// Moves the cursor to `column` of `row`; when it is a few cells to the left
// on the same row, re-sending those unchanged cells may be shorter than a
// move.
void TerminalRenderer::move_to(int row, int column, const Cell* cells, ShownCell* shown) {
  if (cursor_row_ == row && cursor_column_ == column) return;
  const int gap = column - cursor_column_;
  if (cursor_row_ == row && cursor_column_ > 0 && gap > 0 && gap <= kLongestResentGap &&
      resending_is_shorter(column, cells, shown)) {
    for (int c = cursor_column_; c < column; ++c) put_cell(cells[c - 1]);
    return;
  }
  place_cursor(row, column);
}

// The cells from the cursor up to `column` can be re-sent, and their glyphs
// take no more bytes than a move forward, when they need no colours of their
// own: they are in the colours in use, or in those of the cell painted at
// `column`, which then go out before them rather than after.
bool TerminalRenderer::resending_is_shorter(int column, const Cell* cells,
                                            const ShownCell* shown) const {
  const int gap = column - cursor_column_;
  const int move_bytes = gap > 1 ? 4 : 3;  // ESC [ n C, or ESC [ C
  const std::uint8_t attribute = cells[cursor_column_ - 1].attribute;
  const Cell& next = cells[column - 1];
  const bool needs_no_colours = !style_.colour || attribute == terminal_attribute_ ||
                                (next.written && attribute == next.attribute);
  if (!needs_no_colours) return false;
  int bytes = 0;
  for (int c = cursor_column_; c < column; ++c) {
    const Cell& cell = cells[c - 1];
    if (!cell.written || !shown[c - 1].known || cell.attribute != attribute) return false;
    bytes += glyphs_[cell.character].length;
  }
  return bytes <= move_bytes;
}

// Cells side by side from the cursor on: the glyphs of a run of one
// attribute are gathered and go into the output at once.
void TerminalRenderer::put_cells(const Cell* cells, int count) {
  constexpr int kGathered = 32;
  char bytes[kGathered * sizeof(Glyph::bytes)];
  for (int index = 0; index < count;) {
    const std::uint8_t attribute = cells[index].attribute;
    if (terminal_attribute_ != attribute) use_attribute(attribute);
    const int end = std::min(count, index + kGathered);
    std::size_t size = 0;
    for (; index < end && cells[index].attribute == attribute; ++index) {
      const Glyph& glyph = glyphs_[cells[index].character];
      for (std::uint8_t byte = 0; byte < glyph.length; ++byte) bytes[size++] = glyph.bytes[byte];
    }
    out_.append(bytes, size);
  }
  // Without auto-wrap the cursor stays in the last column.
  if (cursor_column_ > 0 && cursor_column_ < style_.columns) {
    cursor_column_ = std::min(cursor_column_ + count, style_.columns);
  }
}

void TerminalRenderer::put_cell(const Cell& cell) {
  if (terminal_attribute_ != cell.attribute) use_attribute(cell.attribute);
  const Glyph& glyph = glyphs_[cell.character];
  if (glyph.length == 1) {
    out_ += glyph.bytes[0];
  } else {
    out_.append(glyph.bytes, glyph.length);
  }
  // Without auto-wrap the cursor stays in the last column.
  if (cursor_column_ > 0 && cursor_column_ < style_.columns) ++cursor_column_;
}

void TerminalRenderer::place_cursor(int row, int column) {
  // The next row, when a next-line (ESC E: CR and LF in one) gets there
  // without scrolling, then forward along the row.
  const bool line_end_reaches =
      row == cursor_row_ + 1 && cursor_row_ >= region_top_ && cursor_row_ < region_bottom_;
  if (line_end_reaches || (row == cursor_row_ && cursor_column_ > 0 && column > cursor_column_)) {
    int from = cursor_column_;
    if (line_end_reaches) {
      out_ += kNextLine;
      from = 1;
    }
    if (column > from) {
      out_ += "\x1b[";
      if (column - from > 1) append_number(out_, column - from);
      out_ += 'C';
    }
    cursor_row_ = row;
    cursor_column_ = column;
    return;
  }
  // The terminal's rows: the model's last row on its last row.
  const int shown_row = std::max(1, row - row_offset_);
  out_ += "\x1b[";
  append_number(out_, shown_row);
  out_ += ';';
  append_number(out_, column);
  out_ += 'H';
  cursor_row_ = shown_row + row_offset_;
  cursor_column_ = column;
}

// Only what differs from the colours the terminal has; all of it, after a
// reset, when those are not known.
void TerminalRenderer::use_attribute(std::uint8_t attribute) {
  if (terminal_attribute_ == attribute) return;
  if (!style_.colour) {
    // The terminal's own colours, once reset; no attribute needs anything more.
    if (terminal_attribute_ < 0) out_ += "\x1b[0m";
    terminal_attribute_ = attribute;
    return;
  }
  out_ += "\x1b[";
  const bool known = terminal_attribute_ >= 0;
  const auto before = static_cast<std::uint8_t>(known ? terminal_attribute_ : 0);
  bool first = true;
  const auto part = [&](std::string_view code) {
    if (!first) out_ += ';';
    out_ += code;
    first = false;
  };
  if (!known) part("0");
  if (blinks(attribute) && (!known || !blinks(before))) part("5");
  if (!blinks(attribute) && known && blinks(before)) part("25");
  if (!known || foreground_of(attribute) != foreground_of(before)) {
    part(foreground_codes_[foreground_of(attribute)]);
  }
  if (!known || background_of(attribute) != background_of(before)) {
    part(background_codes_[background_of(attribute)]);
  }
  out_ += 'm';
  terminal_attribute_ = attribute;
}

void TerminalRenderer::yield_cursor(const CellModel& model) {
  if (restored_) return;
  const bool drew = draw_frame(model);
  if (!set_up_) {
    terminal_.settle_output();
    return;
  }
  // After another yield with nothing shown since, the cursor is where
  // that writer left it, which is where the next one goes on (one line of a
  // device file after the other).
  if (drew || !cursor_yielded_) {
    place_cursor(model.row(), std::min({model.column(), model.width(), style_.columns}));
    terminal_attribute_ = -1;
    use_attribute(model.attribute());
  }
  write_out();
  cursor_row_ = cursor_column_ = 0;
  terminal_attribute_ = -1;
  cursor_yielded_ = true;
}

void TerminalRenderer::restore(const CellModel& model) {
  if (restored_) return;
  if (draw_frame(model)) cursor_yielded_ = false;
  restored_ = true;
  if (!set_up_) {
    terminal_.settle_output();
    return;
  }
  out_ += kWholeScreenBack;
  if (!cursor_yielded_) {
    place_cursor(model.row(), std::min({model.column(), model.width(), style_.columns}));
  }
  out_ += kCursorShown;
  write_out();
}

std::string_view TerminalRenderer::give_back_bytes() { return kGiveBack; }

void TerminalRenderer::forget_terminal() {
  if (restored_) return;
  set_up_ = false;
  std::fill(shown_.begin(), shown_.end(), ShownCell{Cell{}, false});
  cursor_row_ = cursor_column_ = 0;
  terminal_attribute_ = -1;
  cursor_yielded_ = false;
  clear_unwritten_ = true;
}

void TerminalRenderer::flush_if_large() {
  if (out_.size() >= kFlushSize) flush();
}

// A frame's bytes are handed over: the terminal may write them beside the
// run (host::Terminal::hand_over_output), which goes on meanwhile.
void TerminalRenderer::flush() {
  if (out_.empty()) return;
  bytes_sent_ += out_.size();
  terminal_.hand_over_output(out_);
}

// Before someone else writes to the terminal: every byte is written now.
void TerminalRenderer::write_out() {
  flush();
  terminal_.settle_output();
}

}  // namespace kelpix::console
