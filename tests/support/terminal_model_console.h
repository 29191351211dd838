// A console that is the cell model alone: no terminal, nothing forgotten.
// Tests use it as the picture of what a run must leave on the display, the
// rows that scrolled off included.
#pragma once

#include "console/cell_model.h"
#include "console/console.h"

namespace kelpix::testing {

class ModelConsole final : public console::Console {
 public:
  ModelConsole(int width, int height, int start_row, int start_column)
      : model_(width, height, start_row, start_column) {
    model_.keep_scrolled_off_rows(true);
  }

  void set_colour(int foreground, int background) override {
    model_.set_colour(foreground, background);
  }
  void move_to_column(int column) override { model_.move_to_column(column); }
  void print_text(std::string_view text, bool line_end) override {
    model_.print_text(text, line_end);
  }
  void print_number(float value, bool line_end) override { model_.print_number(value, line_end); }
  void bring_up_to_date() override {}
  void finish() override {}

  const console::CellModel& model() const { return model_; }

 private:
  console::CellModel model_;
};

}  // namespace kelpix::testing
