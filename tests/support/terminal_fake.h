// A terminal for tests: says what the test wants about standard output,
// records every byte handed to it, and keeps a clock that moves only when
// the test moves it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "host/terminal.h"

namespace kelpix::testing {

class FakeTerminal final : public host::Terminal {
 public:
  bool is_terminal = true;
  bool is_null_device = false;
  std::optional<host::TerminalSize> terminal_size = host::TerminalSize{80, 25};
  std::optional<host::CursorPosition> cursor_answer = host::CursorPosition{1, 1};
  host::TerminalAbilities terminal_abilities;
  bool fail_writes = false;

  // Set by the test: the next question whether to repaint says yes.
  bool repaint_due = false;

  std::string written;
  std::string give_back;
  int writes = 0;
  int cursor_queries = 0;
  int input_mode_restores = 0;
  Clock::time_point clock{};

  void advance(std::chrono::milliseconds by) { clock += by; }

  bool output_is_terminal() override { return is_terminal; }
  bool output_is_null_device() override { return is_null_device; }
  std::optional<host::TerminalSize> size() override { return terminal_size; }
  std::optional<host::CursorPosition> query_cursor_position(std::chrono::milliseconds) override {
    ++cursor_queries;
    return cursor_answer;
  }
  void hold_for_display(std::string_view bytes) override { give_back = bytes; }
  bool must_repaint() override { return std::exchange(repaint_due, false); }
  void restore_input_mode() override { ++input_mode_restores; }
  bool write_output(std::string_view bytes) override {
    ++writes;
    if (fail_writes) return false;
    written.append(bytes);
    return true;
  }
  host::TerminalAbilities abilities() override { return terminal_abilities; }
  Clock::time_point now() override { return clock; }
};

}  // namespace kelpix::testing
