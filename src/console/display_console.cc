#include "console/display_console.h"

namespace kelpix::console {
namespace {

// Rows that scrolled off wait in the renderer for the next frame; past this
// many a frame comes early, so they never take much memory.
constexpr std::size_t kMostHeldRows = 1024;

}  // namespace

DisplayConsole::DisplayConsole(host::Terminal& terminal, DisplayGeometry geometry,
                               TerminalStyle style)
    : terminal_(terminal),
      model_(geometry.width, geometry.height, geometry.start.row, geometry.start.column),
      renderer_(terminal, model_, style),
      clock_sampling_(kOperationsPerClockCheck, kFrameInterval / 4, terminal.now()),
      last_frame_(clock_sampling_.last_reading()) {
  model_.set_listener(renderer_);
  terminal_.hold_for_display(TerminalRenderer::give_back_bytes());
}

DisplayConsole::~DisplayConsole() {
  try {
    finish();
  } catch (...) {
    // Out of memory while restoring: nothing more can be done for the screen.
  }
}

void DisplayConsole::frame_if_due() {
  const auto now = terminal_.now();
  // A quarter of a frame between two readings: read it sooner next time.
  clock_sampling_.note_reading(now);
  if (now - last_frame_ < kFrameInterval && renderer_.held_row_count() < kMostHeldRows) {
    return;
  }
  take_terminal_changes();
  renderer_.draw(model_);
  last_frame_ = now;
}

// A stop and continue, or a resize, since the last frame: the whole screen
// is painted from the model.
void DisplayConsole::take_terminal_changes() {
  if (!terminal_.must_repaint()) return;
  if (const auto size = terminal_.size()) renderer_.fit_terminal(*size);
  renderer_.forget_terminal();
}

void DisplayConsole::bring_up_to_date() {
  if (finished_) return;
  take_terminal_changes();
  renderer_.yield_cursor(model_);
  last_frame_ = terminal_.now();
}

void DisplayConsole::finish() {
  if (finished_) return;
  finished_ = true;
  take_terminal_changes();
  renderer_.restore(model_);
  terminal_.restore_input_mode();
}

}  // namespace kelpix::console
