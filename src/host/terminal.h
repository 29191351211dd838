// What the console needs of the process's standard output and of the terminal
// behind it. The POSIX implementation talks to the real terminal; tests use a
// fake that records every byte and answers with whatever the test wants.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelpix::host {

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// 1-based, row 1 column 1 at the top left.
struct CursorPosition {
  int row = 1;
  int column = 1;
};

class Terminal {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~Terminal() = default;

  // Whether standard output is a terminal (decides the console's destination).
  virtual bool output_is_terminal() = 0;
  // Whether standard output is the null device: what is written there can
  // never be seen, so it need not be written.
  virtual bool output_is_null_device() = 0;
  // The terminal's size; nothing when it cannot be told.
  virtual std::optional<TerminalSize> size() = 0;

  // Asks the terminal where its cursor is (ESC [ 6 n) and waits at most
  // `timeout` for the answer, with input switched to raw mode meanwhile.
  // Afterwards typed input stays unechoed until restore_input_mode(), so keys
  // pressed during the run do not write over the screen.
  virtual std::optional<CursorPosition> query_cursor_position(
      std::chrono::milliseconds timeout) = 0;
  // Puts the terminal's input mode back as it was before the query. Safe to
  // call when nothing was changed, and twice.
  virtual void restore_input_mode() = 0;

  // Hands the bytes to standard output, all of them unless the write fails;
  // returns whether they all went. Never raises.
  virtual bool write_output(std::string_view bytes) = 0;

  // An environment variable's value; empty when it is not set.
  virtual std::string environment(const char* name) = 0;

  virtual Clock::time_point now() = 0;
};

// The process's own standard output and controlling terminal.
std::unique_ptr<Terminal> open_posix_terminal();

}  // namespace kelpix::host
