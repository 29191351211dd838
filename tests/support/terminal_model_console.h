// A console that is the cell model alone: no terminal, nothing forgotten.
// Tests use it as the picture of what a run must leave on the display, the
// rows that scrolled off included.
#pragma once

#include <cstddef>
#include <vector>

#include "console/cell_model.h"
#include "console/console.h"

namespace kelpix::testing {

class ModelConsole final : public console::Console, private console::CellModelListener {
 public:
  ModelConsole(int width, int height, int start_row, int start_column)
      : model_(width, height, start_row, start_column) {
    model_.set_listener(*this);
  }
  ModelConsole(const ModelConsole&) = delete;
  ModelConsole& operator=(const ModelConsole&) = delete;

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
  // Every row that scrolled off the top, in order; each is W cells.
  std::size_t scrolled_off_row_count() const { return scrolled_off_.size() / model_.width(); }
  const console::Cell* scrolled_off_row(std::size_t index) const {
    return scrolled_off_.data() + index * model_.width();
  }

 private:
  void row_scrolled_off(const console::Cell* cells) override {
    scrolled_off_.insert(scrolled_off_.end(), cells, cells + model_.width());
  }
  void print_position_used() override {}

  console::CellModel model_;
  std::vector<console::Cell> scrolled_off_;
};

}  // namespace kelpix::testing
