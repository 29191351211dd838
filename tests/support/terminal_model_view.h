// Reading a cell model in tests: a row as text, with a mark for the cells
// that were never written (they show what the display showed before).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/cell_model.h"

namespace kelpix::testing {

constexpr char kUnwritten = '~';

std::string row_text(const console::CellModel& model, int row);
// The row's text with the trailing run of unwritten cells cut off.
std::string written_row_text(const console::CellModel& model, int row);
std::vector<std::uint8_t> row_attributes(const console::CellModel& model, int row, int from_column,
                                         int to_column);

}  // namespace kelpix::testing
