// A program on a pseudo-terminal under a small job-control shell, driven
// step by step: the test types keys, sends signals, stops the program and
// continues it in the foreground or the background, resizes the terminal,
// and looks at the screen, the terminal's modes and what is left in its
// input for the shell once the program has ended.
//
// The shell is the session leader; the program runs in a process group of
// its own that the shell makes the terminal's foreground group, as a shell
// with job control does. When the program stops, the shell takes the
// foreground back and prints a line, so the screen changes meanwhile.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/terminal_harness.h"

namespace kelpix::testing {

struct SessionOptions {
  // The program and its arguments; arguments[0] is the program's path.
  std::vector<std::string> arguments;
  std::string working_directory;
  int columns = 80;
  int rows = 25;
  // Where the terminal's cursor is when the program starts.
  host::CursorPosition start{1, 1};
  // How long after the query the emulator's answer arrives; nothing: never.
  std::optional<std::chrono::milliseconds> answer_delay = std::chrono::milliseconds(0);
  // Instead of the emulator's answer: bytes that reach the terminal's input
  // this long after the query, each in a write of its own (a link that
  // splits the answer, keys typed before it).
  struct Arrival {
    std::chrono::milliseconds after;
    std::string bytes;
  };
  std::vector<Arrival> after_query;
};

// How the program's process ended or stopped.
struct JobEvent {
  enum class Kind { kNone, kStopped, kExited, kKilled };
  Kind kind = Kind::kNone;
  int value = 0;  // the stop or kill signal, or the exit status
  bool core_dumped = false;
};

class TerminalSession {
 public:
  explicit TerminalSession(const SessionOptions& options);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Keys typed on the terminal (Ctrl-C is "\x03": the terminal makes it a signal).
  void type(std::string_view keys);
  // A signal to the program's process group, as kill -n -pgid does.
  void signal(int number);
  // The terminal gets a new size; the program gets SIGWINCH if it is in the foreground.
  void resize(int columns, int rows);

  // Shows the terminal's output to the emulator until `done` holds for the
  // screen or `limit` has passed; returns whether it held.
  bool wait_for_screen(const std::function<bool(const TerminalScreen&)>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Until the text appears in some row of the screen.
  bool wait_for_text(std::string_view text,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Until the program waits for the system (see child_process.h), showing
  // the terminal's output meanwhile. A program that waits may not have
  // brought the screen up to date.
  bool wait_until_blocked();
  // Shows the terminal's output for this long.
  void pump_for(std::chrono::milliseconds duration);
  // From now on nothing is read from the terminal, as from a link that
  // stalls: what the program writes waits, once the terminal's buffer is
  // full. Reading goes on with resume_reading().
  void stop_reading() { reading_ = false; }
  void resume_reading() { reading_ = true; }

  // The next stop or end of the program, within `limit`.
  JobEvent wait_for_job_event(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // fg and bg: the program continues with the terminal's foreground, or
  // without it while the shell keeps it.
  void continue_in_foreground();
  void continue_in_background();

  // The terminal's modes as the shell sees them now, and as they were
  // before the program started.
  termios modes();
  const termios& initial_modes() const { return initial_modes_; }
  // The shell changes the modes as a full-screen program in the foreground
  // does (no line editing, no echo); returns the modes set.
  termios take_modes_as_an_editor();
  // Once the program has ended: the bytes waiting in the terminal's input,
  // which the shell would read as typed.
  std::string left_in_input();

  // The screen now, as the emulator shows it.
  TerminalScreen screen();
  // The screen now with the modes probed (cursor shown, whole screen
  // scrolling, auto-wrap), on a copy: the session's own screen is untouched.
  TerminalScreen probed_screen();
  // Every byte that the terminal was sent so far.
  const std::string& output() const { return output_; }

 private:
  struct Reply {
    char kind = 0;
    std::string bytes;
  };
  void pump(std::chrono::milliseconds wait);
  void command(char code);
  Reply next_record(std::chrono::milliseconds limit);
  // Keeps the record when it is a job event.
  bool keep_job_event(const Reply& record);
  // The next record that is not a job event.
  Reply reply(std::chrono::milliseconds limit = std::chrono::seconds(10));

  SessionOptions options_;
  std::unique_ptr<VirtualTerminal> terminal_;
  int master_ = -1;
  pid_t shell_ = -1;
  pid_t program_ = -1;
  termios initial_modes_{};
  int control_ = -1;  // commands to the shell
  int events_ = -1;   // its replies and the program's job events
  std::string pending_events_;
  std::vector<JobEvent> job_events_;
  std::string output_;
  // What reached the emulator, with the sizes it had, for probed_screen().
  struct Chunk {
    int columns;
    int rows;
    std::string bytes;
  };
  std::vector<Chunk> history_;
  int columns_;
  int rows_;
  // What reaches the terminal's input when, in the order it is due.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> due_input_;
  bool reading_ = true;
};

// Whether two sets of modes are the same in what a program changes: the
// input, output and local flags, and the control characters.
bool same_modes(const termios& a, const termios& b);

// Whether a row of the screen holds `text`.
bool shows(const TerminalScreen& screen, std::string_view text);

// The terminal given back as the run found it: the cursor shown, the whole
// screen scrolling, auto-wrap on, and the modes as they were before the run
// (checked with the test's expectations).
void expect_terminal_given_back(TerminalSession& session);

}  // namespace kelpix::testing
