#include "console/cell_model.h"

#include <algorithm>
#include <array>

namespace kelpix::console {

CellModel::CellModel(int width, int height, int start_row, int start_column)
    : width_(width),
      height_(std::max(height, 2)),
      print_rows_(height_ - 1),
      row_(std::clamp(start_row, 1, height_)),
      column_(std::clamp(start_column, 1, width + 1)),
      print_area_(static_cast<std::size_t>(width_) * print_rows_),
      bottom_row_(static_cast<std::size_t>(width_)) {
  if (row_ == height_) {
    row_ = height_ - 1;
    start_scroll_pending_ = true;
  }
}

const Cell* CellModel::row_cells(int row) const {
  if (row == height_) return bottom_row_.data();
  return print_area_.data() + print_row_offset(row);
}

void CellModel::print_text(std::string_view text, bool line_end) {
  begin_operation();
  print_item(text, line_end);
}

void CellModel::print_number(float value, bool line_end) {
  begin_operation();
  print_item(NumberItem(value).text(), line_end);
}

void CellModel::print_in_place(const PlaceInRow& place, TextsInPlace& texts) {
  // An illegal place raises where its operation would, one by one.
  const bool legal = is_legal_place(place, width_);
  // What the texts so far leave from the column on, and where the last ends.
  std::array<char, 32> row_part{};
  std::size_t covered = 0;
  std::size_t last = 0;
  bool gathered = false;
  const std::size_t room =
      legal ? std::min(row_part.size(), static_cast<std::size_t>(width_ - place.column + 1)) : 0;
  const auto write_gathered = [&] {
    if (!gathered) return;
    attribute_ = attribute_of(place.foreground, place.background);
    column_ = place.column;
    print_item(std::string_view(row_part.data(), covered), false);
    column_ = place.column + static_cast<int>(last);
    attribute_ = attribute_of(place.foreground_after, place.background_after);
    gathered = false;
    covered = 0;
  };
  std::string_view text;
  while (texts.next(text)) {
    // No text, no operation: a scroll that waits for the first one waits on.
    begin_operation();
    if (!legal || text.size() > room) {
      write_gathered();
      print_one_in_place(*this, place, text);
      continue;
    }
    std::copy(text.begin(), text.end(), row_part.begin());
    covered = std::max(covered, text.size());
    last = text.size();
    gathered = true;
  }
  write_gathered();
}

void CellModel::print_item(std::string_view item, bool with_line_end) {
  if (listener_ != nullptr) listener_->print_position_used();
  const int length = static_cast<int>(std::min<std::size_t>(item.size(), 1u << 30));
  if (length > 0 && column_ > 1 && length > width_ - (column_ - 1)) line_end();
  const std::uint8_t attribute = attribute_;
  while (!item.empty()) {
    if (column_ == width_ + 1) line_end();
    const std::size_t room = static_cast<std::size_t>(width_ + 1 - column_);
    const std::size_t count = std::min(room, item.size());
    Cell* cell = print_row(row_) + (column_ - 1);
    for (std::size_t i = 0; i < count; ++i) {
      cell[i] = Cell{static_cast<std::uint8_t>(item[i]), attribute, true};
    }
    column_ += static_cast<int>(count);
    item.remove_prefix(count);
  }
  if (with_line_end) line_end();
}

void CellModel::line_end() {
  column_ = 1;
  if (row_ == print_rows_) {
    scroll();
  } else if (row_ == height_) {
    row_ = print_rows_;
    scroll();
  } else {
    ++row_;
  }
}

void CellModel::scroll() {
  Cell* leaving = print_row(1);
  if (listener_ != nullptr) listener_->row_scrolled_off(leaving);
  // Row 1's storage becomes the new row H - 1, blank in the current colour:
  // copied from a blank row kept for that colour, which is quicker than
  // filling cell by cell.
  if (blank_row_.empty() || blank_row_.front().attribute != attribute_) {
    blank_row_.assign(static_cast<std::size_t>(width_), Cell{' ', attribute_, true});
  }
  std::copy(blank_row_.begin(), blank_row_.end(), leaving);
  top_ = top_ + 1 == print_rows_ ? 0 : top_ + 1;
}

}  // namespace kelpix::console
