/*
 * Turns the rows of a cell model into strings and attribute lists that tests can compare with
 * expected values. Columns count from 1, and the trimmed text is cut from the full-width one.
 */
#include "support/terminal_model_view.h"

namespace kelpix::testing {

std::string row_text(const console::CellModel& model, int row) {
  std::string text;
  for (int column = 1; column <= model.width(); ++column) {
    const console::Cell& cell = model.cell(row, column);
    text += cell.written ? static_cast<char>(cell.character) : kUnwritten;
  }
  return text;
}

std::string written_row_text(const console::CellModel& model, int row) {
  std::string text = row_text(model, row);
  // Written blanks stay: "ab ~~" gives "ab ", and marks alone give "".
  const auto last = text.find_last_not_of(kUnwritten);
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::vector<std::uint8_t> row_attributes(const console::CellModel& model, int row, int from_column,
                                         int to_column) {
  std::vector<std::uint8_t> attributes;
  for (int column = from_column; column <= to_column; ++column) {
    attributes.push_back(model.cell(row, column).attribute);
  }
  return attributes;
}

}  // namespace kelpix::testing
