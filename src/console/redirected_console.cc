#include "console/redirected_console.h"

#include <algorithm>

#include "console/console_rules.h"

namespace kelpix::console {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

RedirectedConsole::RedirectedConsole(host::Terminal& output, bool discard, std::size_t batch_bytes)
    : discard_(discard), batch_(output, discard ? 0 : batch_bytes) {}

void RedirectedConsole::set_colour(int foreground, int background) {
  check_colour(foreground, background);
}

void RedirectedConsole::move_to_column(int column) { check_column(column, kWidth); }

void RedirectedConsole::print_text(std::string_view text, bool line_end) {
  print_item(text, line_end);
}

void RedirectedConsole::print_number(float value, bool line_end) {
  print_item(NumberItem(value).text(), line_end);
}

void RedirectedConsole::print_in_place(const PlaceInRow& place, TextsInPlace& texts) {
  // An illegal place raises where its operation would, one by one.
  if (!is_legal_place(place, kWidth)) {
    Console::print_in_place(place, texts);
    return;
  }
  std::string_view text;
  while (texts.next(text)) print_item(text, false);
}

void RedirectedConsole::print_item(std::string_view item, bool line_end) {
  // Past an item longer than the width the column is beyond W + 1; the room
  // left is then negative and every item that follows moves on.
  const std::size_t length = std::min<std::size_t>(item.size(), kWidth + 1);
  const bool fit_line_end = length > 0 && running_column_ > 1 &&
                            static_cast<int>(length) > kWidth - (running_column_ - 1);
  if (fit_line_end) running_column_ = 1;
  running_column_ += static_cast<int>(length);
  if (line_end) running_column_ = 1;
  if (discard_) return;

  const std::string_view line_end_first = fit_line_end ? kLineEnd : std::string_view();
  if (line_end) {
    batch_.add({line_end_first, item, kLineEnd});
  } else {
    batch_.add(line_end_first, item);
  }
}

}  // namespace kelpix::console
