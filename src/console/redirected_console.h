// The console when standard output is not a terminal: the texts go out as
// plain bytes, each item before the operation returns, with line ends as
// CR LF. Colours and columns write nothing; only the running column is kept,
// for the fit rule at the width of an 80-column display.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "host/terminal.h"

namespace kelpix::console {

class RedirectedConsole final : public Console {
 public:
  static constexpr int kWidth = 80;

  // With `discard` set (standard output is the null device) nothing is handed
  // over at all: what goes there can never be seen.
  RedirectedConsole(host::Terminal& output, bool discard);

  void set_colour(int foreground, int background) override;
  void move_to_column(int column) override;
  void print_text(std::string_view text, bool line_end) override;
  void print_number(float value, bool line_end) override;
  void bring_up_to_date() override {}
  void finish() override {}

  int running_column() const { return running_column_; }

 private:
  void print_item(std::string_view item, bool line_end);

  host::Terminal& output_;
  bool discard_;
  int running_column_ = 1;
  // One hand-over per operation: the line end that the fit rule puts first,
  // the item and its own line end together. Kept so it is not made anew.
  std::string pending_;
};

}  // namespace kelpix::console
