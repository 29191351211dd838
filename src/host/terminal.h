// What the console needs of the process's standard output and of the terminal
// behind it. Each host's implementation talks to its real terminal or
// console; tests use a fake that records every byte and answers with
// whatever the test wants. Nothing else writes standard output.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kelpix::host {

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// What the terminal takes, as its system tells it.
struct TerminalAbilities {
  // Code page 437 goes out translated to UTF-8 (else as the bytes themselves).
  bool utf8 = false;
  // Colours go out as 24-bit colour (else as the 16-colour codes).
  bool true_colour = false;
  // The terminal takes escape sequences at all; one that does not gets the
  // plain bytes of redirected output.
  bool escape_sequences = true;
  // The user wants colours and blinking (NO_COLOR unset or empty).
  bool colour = true;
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

  // Where the terminal's cursor is, in the host's own way (a terminal is
  // asked with ESC [ 6 n and answers within `timeout`, with input switched to
  // raw mode meanwhile; a console says it at once). Afterwards typed input
  // stays unechoed until restore_input_mode(), so keys pressed during the run
  // do not write over the screen. An answer that comes later is still taken
  // whenever it arrives during the run, never left as input, and once part
  // of it has come the rest is awaited. Keys typed before the answer go
  // back to the terminal's input for whoever reads it next.
  virtual std::optional<CursorPosition> query_cursor_position(
      std::chrono::milliseconds timeout) = 0;
  // The display has the terminal from now on: a stop (Ctrl-Z) writes
  // `give_back` and puts the input modes back before the process stops, and
  // a continue takes them again (in the foreground) and makes must_repaint()
  // true.
  virtual void hold_for_display(std::string_view give_back) = 0;
  // Whether what the terminal shows is no longer known since the last call:
  // the process was stopped and continued, or the terminal was resized.
  virtual bool must_repaint() = 0;
  // Gives the terminal back: the modes that this run changed (its input
  // mode; on a console also its output mode and code page) are put back as
  // they were found, only while the run is in the foreground, and stops no
  // longer write the display's bytes. An answer to the cursor query that is
  // still on its way is awaited briefly first. Safe to call when nothing was
  // changed, and twice.
  virtual void restore_input_mode() = 0;

  // Hands the bytes to standard output, all of them unless the write fails;
  // returns whether they all went. Never raises. Bytes handed over before
  // (hand_over_output) are written first.
  virtual bool write_output(std::string_view bytes) = 0;
  // Bytes for standard output that may be written beside the run: where
  // standard output is a regular file or a terminal, a thread of the
  // terminal's own writes them while the run goes on (an interruption still
  // ends a write that waits for the terminal, and a stop waits for it). The
  // bytes are taken, and `bytes` comes back empty. Anywhere else (a pipe,
  // whose reader the run must be able to stop waiting for between any two
  // items) they are written now, as write_output writes them. Whether they
  // all went is not told: a batch of the redirected report that fails is
  // dropped either way.
  virtual void hand_over_output(std::string& bytes) {
    write_output(bytes);
    bytes.clear();
  }
  // Returns once every byte handed over is written.
  virtual void settle_output() {}
  // Whether bytes handed over are still being written beside the run: a
  // hand-over now would wait for them.
  virtual bool still_writing() { return false; }

  virtual TerminalAbilities abilities() = 0;

  virtual Clock::time_point now() = 0;
};

}  // namespace kelpix::host
