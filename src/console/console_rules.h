// The rules that every console destination applies alike: which colours and
// columns an operation takes, and the item that a number prints as.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/console.h"

namespace kelpix::console {

// Raises error 5 (Illegal function call).
[[noreturn]] void raise_illegal_function_call();

// A foreground outside 0..31 or a background outside 0..15 is illegal.
inline bool is_legal_colour(int foreground, int background) {
  return foreground >= 0 && foreground <= 31 && background >= 0 && background <= 15;
}
inline void check_colour(int foreground, int background) {
  if (!is_legal_colour(foreground, background)) raise_illegal_function_call();
}

// A column outside 1..width is illegal.
inline bool is_legal_column(int column, int width) { return column >= 1 && column <= width; }
inline void check_column(int column, int width) {
  if (!is_legal_column(column, width)) raise_illegal_function_call();
}

// Both colours and the column of a run of texts printed in place.
inline bool is_legal_place(const PlaceInRow& place, int width) {
  return is_legal_colour(place.foreground, place.background) &&
         is_legal_column(place.column, width) &&
         is_legal_colour(place.foreground_after, place.background_after);
}

// What print_number prints, as one item: the value's number text and one blank.
class NumberItem {
 public:
  explicit NumberItem(float value);
  std::string_view text() const { return {bytes_, size_}; }

 private:
  char bytes_[17];
  std::size_t size_;
};

}  // namespace kelpix::console
