// The console when standard output is a terminal: every operation goes into
// the cell model at once, and the terminal is brought up to date from it at a
// steady frame rate, so a run of millions of lines costs the terminal a few
// frames a second rather than a write per operation.
#pragma once

#include <chrono>

#include "console/cell_model.h"
#include "console/console.h"
#include "console/terminal_renderer.h"
#include "host/terminal.h"
#include "runtime/clock_sampling.h"

namespace kelpix::console {

struct DisplayGeometry {
  int width = 80;   // 80 or 40
  int height = 25;  // the terminal's rows
  host::CursorPosition start;
};

class DisplayConsole final : public Console {
 public:
  // The clock is read at most once every this many operations; operations
  // that come slowly get it read more often, down to every one.
  static constexpr int kOperationsPerClockCheck = 64;
  static constexpr std::chrono::milliseconds kFrameInterval{40};

  DisplayConsole(host::Terminal& terminal, DisplayGeometry geometry, TerminalStyle style);
  ~DisplayConsole() override;
  DisplayConsole(const DisplayConsole&) = delete;
  DisplayConsole& operator=(const DisplayConsole&) = delete;

  void set_colour(int foreground, int background) override {
    model_.set_colour(foreground, background);
    after_operation();
  }
  void move_to_column(int column) override {
    model_.move_to_column(column);
    after_operation();
  }
  void print_text(std::string_view text, bool line_end) override {
    model_.print_text(text, line_end);
    after_operation();
  }
  void print_number(float value, bool line_end) override {
    model_.print_number(value, line_end);
    after_operation();
  }
  void print_in_place(const PlaceInRow& place, TextsInPlace& texts) override {
    model_.print_in_place(place, texts);
    after_operation();
  }
  void bring_up_to_date() override;
  void keep_up() override { after_operation(); }
  void finish() override;

  const CellModel& model() const { return model_; }
  std::uint64_t bytes_sent() const { return renderer_.bytes_sent(); }

 private:
  void after_operation() {
    if (clock_sampling_.due()) frame_if_due();
  }
  void frame_if_due();
  void take_terminal_changes();

  host::Terminal& terminal_;
  CellModel model_;
  TerminalRenderer renderer_;
  runtime::ClockSampling clock_sampling_;
  host::Terminal::Clock::time_point last_frame_;
  bool finished_ = false;
};

}  // namespace kelpix::console
