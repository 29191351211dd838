// Standard output as a quiet run sees it: a place where nothing is shown.
// The report, the fatal error report and the start-up messages are all
// dropped, no cursor is asked for and no prompt waits for a key; the
// terminal itself is only given back as it was found.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/terminal.h"

namespace kelpix::app {

class QuietTerminal final : public host::Terminal {
 public:
  explicit QuietTerminal(host::Terminal& terminal) : terminal_(terminal) {}

  bool output_is_terminal() override { return false; }
  bool output_is_null_device() override { return true; }
  std::optional<host::TerminalSize> size() override { return std::nullopt; }
  std::optional<host::CursorPosition> query_cursor_position(
      std::chrono::milliseconds /*timeout*/) override {
    return std::nullopt;
  }
  void hold_for_display(std::string_view /*give_back*/) override {}
  bool must_repaint() override { return false; }
  void restore_input_mode() override { terminal_.restore_input_mode(); }
  bool write_output(std::string_view /*bytes*/) override { return true; }
  void hand_over_output(std::string& bytes) override { bytes.clear(); }
  host::TerminalAbilities abilities() override { return terminal_.abilities(); }
  Clock::time_point now() override { return terminal_.now(); }

 private:
  host::Terminal& terminal_;
};

}  // namespace kelpix::app
