/*
 * Runs a program on a pseudo-terminal and keeps the screen that a libvterm emulator makes of its
 * output. run_in_terminal() prepares the emulator, forks the child, and then passes each piece of
 * output both to the result and to the emulator, whose answers to queries can be written back as
 * if typed. Cursor answers can also be queued before the program starts, which takes a handshake
 * between parent and child over a pipe. When the run is over, the emulator's cells, cursor,
 * scroll-back and modes are copied into a TerminalScreen.
 */
#include "support/terminal_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace kelpix::testing {
namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string trimmed(std::string text) {
  const auto last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

ScreenColour colour_of(const VTermColor& colour, bool foreground) {
  ScreenColour result;
  // The default test comes first, since a default colour also carries an indexed or RGB value; the
  // result then keeps the kind it was constructed with.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return result;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    result.kind = ScreenColour::Kind::kIndexed;
    result.index = colour.indexed.idx;
  } else {
    result.kind = ScreenColour::Kind::kRgb;
    result.red = colour.rgb.red;
    result.green = colour.rgb.green;
    result.blue = colour.rgb.blue;
  }
  return result;
}

ScreenCell cell_of(const VTermScreenCell& cell) {
  ScreenCell result;
  // An erased cell holds no character and is read as a space, so it equals a written space. Only
  // the first code point of a cell is kept, without combining marks.
  result.character = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  result.foreground = colour_of(cell.fg, true);
  result.background = colour_of(cell.bg, false);
  result.blink = cell.attrs.blink != 0;
  return result;
}

}  // namespace

std::string TerminalScreen::text(int row, int from, int to) const {
  std::string out;
  for (int column = from; column <= to; ++column) append_utf8(out, at(row, column).character);
  return out;
}

std::string TerminalScreen::row_text(int row) const { return trimmed(text(row, 1, columns)); }

struct VirtualTerminal::State {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int columns = 0;
  int rows = 0;
  bool cursor_visible = true;
  std::vector<std::string> scroll_back;
  std::string answers;

  // libvterm calls this for a row pushed off the top of the screen. Rows are appended, so the
  // oldest is first; trailing spaces are dropped, as in row_text().
  static int push_line(int columns, const VTermScreenCell* cells, void* user) {
    auto* state = static_cast<State*>(user);
    std::string line;
    for (int i = 0; i < columns; ++i) append_utf8(line, cell_of(cells[i]).character);
    state->scroll_back.push_back(trimmed(std::move(line)));
    return 1;
  }
  static int set_property(VTermProp property, VTermValue* value, void* user) {
    if (property == VTERM_PROP_CURSORVISIBLE)
      static_cast<State*>(user)->cursor_visible = value->boolean;
    return 1;
  }
  // Receives what the emulator would send to its host, such as cursor position reports; the bytes
  // wait here until take_answers() empties the string.
  static void output(const char* bytes, size_t length, void* user) {
    static_cast<State*>(user)->answers.append(bytes, length);
  }
};

VirtualTerminal::VirtualTerminal(int columns, int rows) : state_(std::make_unique<State>()) {
  state_->columns = columns;
  state_->rows = rows;
  state_->vt = vterm_new(rows, columns);
  vterm_set_utf8(state_->vt, 1);
  vterm_output_set_callback(state_->vt, &State::output, state_.get());
  state_->screen = vterm_obtain_screen(state_->vt);
  // libvterm keeps the pointer to this table and does not copy it, so the table must outlive the
  // constructor; hence static.
  static const VTermScreenCallbacks callbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = &State::set_property,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = &State::push_line,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(state_->screen, &callbacks, state_.get());
  // The reset follows the callbacks, so the properties it sets already reach set_property().
  vterm_screen_reset(state_->screen, 1);
}

// Also frees the screen layer, which belongs to the VTerm. state_ is still alive here, being
// destroyed after this body.
VirtualTerminal::~VirtualTerminal() { vterm_free(state_->vt); }

void VirtualTerminal::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(state_->vt, bytes.data(), bytes.size());
}

void VirtualTerminal::resize(int columns, int rows) {
  state_->columns = columns;
  state_->rows = rows;
  vterm_set_size(state_->vt, rows, columns);
}

std::string VirtualTerminal::take_answers() { return std::exchange(state_->answers, {}); }

// With `probe`, the modes are found by writing to the emulator, which spoils its picture. The
// cells, cursor and scroll-back are therefore copied first, and the emulator's screen should not
// be used as the run's result afterwards.
TerminalScreen VirtualTerminal::screen(bool probe) {
  TerminalScreen result;
  result.columns = state_->columns;
  result.rows = state_->rows;
  for (int row = 0; row < state_->rows; ++row) {
    for (int column = 0; column < state_->columns; ++column) {
      VTermScreenCell cell;
      vterm_screen_get_cell(state_->screen, VTermPos{row, column}, &cell);
      result.cells.push_back(cell_of(cell));
    }
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(state_->vt), &cursor);
  result.cursor = {cursor.row + 1, cursor.col + 1};
  result.cursor_visible = state_->cursor_visible;
  result.scroll_back = state_->scroll_back;
  if (probe) {
    // Two letters are written from the last column of row 1. With auto-wrap on, the b lands in row
    // 2, column 1; with it off, it stays in row 1 and overwrites the a.
    const std::string last_column = "\x1b[1;" + std::to_string(state_->columns) + "H";
    feed(last_column + "ab");
    VTermScreenCell wrapped;
    vterm_screen_get_cell(state_->screen, VTermPos{1, 0}, &wrapped);
    result.auto_wrap = wrapped.chars[0] == 'b';
    const std::size_t pushed = state_->scroll_back.size();
    // A line feed on the bottom row pushes a row into the scroll-back when the whole screen
    // scrolls. If a scrolling region ending higher up were still set, nothing would be pushed.
    feed("\x1b[" + std::to_string(state_->rows) + ";1H\n");
    result.full_screen_scrolls = state_->scroll_back.size() > pushed;
  }
  return result;
}

namespace {

// The child's side of typing ahead: with the terminal's input raw and
// unechoed for a moment, the harness writes the bytes; once they have all
// arrived the modes go back as they were, and the bytes wait to be read.
void take_typed_ahead(std::size_t count, int ready) {
  struct termios before {};
  if (::tcgetattr(STDIN_FILENO, &before) != 0) ::_exit(125);
  struct termios quiet = before;
  // Outside canonical mode, FIONREAD counts bytes that no newline has ended yet, as a cursor
  // answer has none. Without echo, the bytes do not appear in the captured output.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) ::_exit(125);
  const char go = 'g';
  // The go byte is sent only once the quiet modes are in force; the parent holds its bytes back
  // until it comes.
  if (::write(ready, &go, 1) != 1) ::_exit(125);
  ::close(ready);
  // The line discipline takes the bytes in a moment; this only waits for it.
  for (int waited_ms = 0;; ++waited_ms) {
    int queued = 0;
    if (::ioctl(STDIN_FILENO, FIONREAD, &queued) != 0) ::_exit(125);
    if (static_cast<std::size_t>(queued) >= count) break;
    if (waited_ms > 20000) ::_exit(125);
    ::usleep(1000);
  }
  // TCSANOW keeps the queued input; TCSAFLUSH would throw away the very bytes just waited for.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &before) != 0) ::_exit(125);
}

// The child's side: its environment, then the program.
[[noreturn]] void start_program(const TerminalRun& run, std::size_t typed_ahead, int ready) {
  if (typed_ahead > 0) take_typed_ahead(typed_ahead, ready);
  ::setenv("TERM", "xterm-256color", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  ::unsetenv("COLORTERM");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_CTYPE");
  // Applied after the defaults above, so a test can replace them. An empty value removes the
  // variable instead of setting it to nothing.
  for (const auto& [name, value] : run.environment) {
    if (value.empty()) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  if (!run.working_directory.empty() && ::chdir(run.working_directory.c_str()) != 0) ::_exit(126);
  std::vector<char*> argv;
  for (const std::string& argument : run.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  // execv() needs the closing null. The other pointers refer to the strings in run.arguments,
  // which stay alive up to the call.
  argv.push_back(nullptr);
  if (run.in_background) {
    // The session leader stays in the foreground group and waits; the
    // program gets a group of its own.
    const pid_t program = ::fork();
    if (program == 0) {
      ::setpgid(0, 0);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    // WUNTRACED makes waitpid() return for a stopped program too; without it, a program stopped by
    // SIGTTIN or SIGTTOU would leave this process waiting.
    if (program < 0 || ::waitpid(program, &status, WUNTRACED) != program) ::_exit(127);
    // A program stopped for touching the terminal from the background is a
    // failure, not a wait for the time limit.
    if (WIFSTOPPED(status)) {
      ::kill(program, SIGKILL);
      ::_exit(126);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

TerminalRunResult run_in_terminal(const TerminalRun& run) {
  VirtualTerminal terminal(run.columns, run.rows);
  std::string before;
  for (std::size_t i = 0; i < run.screen_before.size(); ++i) {
    // The line break goes between rows and not after the last, where it would scroll a full screen
    // up by one row.
    if (i > 0) before += "\r\n";
    before += run.screen_before[i];
  }
  before += "\x1b[" + std::to_string(run.start.row) + ";" + std::to_string(run.start.column) + "H";
  terminal.feed(before);
  terminal.take_answers();
  // What the terminal answers from where its cursor is, to type ahead.
  std::string ahead;
  if (run.answer_cursor_query && run.answer_ahead && !run.in_background) {
    // The emulator is asked for its own cursor position, so the queued answer matches run.start:
    // row 3, column 5 gives ESC [ 3 ; 5 R.
    terminal.feed("\x1b[6n");
    ahead = run.typed_before_answer + terminal.take_answers();
  }
  int ready[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of the program under test.
  if (!ahead.empty() && ::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(run.columns);
  size.ws_row = static_cast<unsigned short>(run.rows);
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty failed");
  if (child == 0) {
    if (!ahead.empty()) ::close(ready[0]);
    start_program(run, ahead.size(), ready[1]);
  }
  if (!ahead.empty()) {
    ::close(ready[1]);
    char go = 0;
    ssize_t got = -1;
    do {
      // The parent has closed its own write end, so a child that ends before sending the go byte
      // gives end of file here, not an endless wait; nothing is typed then.
      got = ::read(ready[0], &go, 1);
    } while (got < 0 && errno == EINTR);
    ::close(ready[0]);
    if (got == 1) {
      [[maybe_unused]] const ssize_t sent = ::write(master, ahead.data(), ahead.size());
    }
  }
  // The answer is given one way only: queued ahead or in reply to a query. Sending both would
  // leave a second answer in the program's input.
  const bool answer_on_query = run.answer_cursor_query && ahead.empty();

  TerminalRunResult result;
  const auto deadline = std::chrono::steady_clock::now() + run.time_limit;
  int status = 0;
  bool exited = false;
  for (;;) {
    struct pollfd ready {
      master, POLLIN, 0
    };
    // The 20 ms limit lets the loop look at the child and the deadline even when no output comes.
    const int polled = ::poll(&ready, 1, 20);
    if (polled > 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR))) {
      std::array<char, 65536> bytes;
      const ssize_t count = ::read(master, bytes.data(), bytes.size());
      if (count > 0) {
        const std::string_view got(bytes.data(), static_cast<std::size_t>(count));
        result.output.append(got);
        terminal.feed(got);
        // Taken even when no reply is wanted, so unused answers do not pile up in the emulator.
        const std::string answers = terminal.take_answers();
        if (answer_on_query && !answers.empty()) {
          const std::string sent_back = run.typed_before_answer + answers;
          [[maybe_unused]] const ssize_t sent = ::write(master, sent_back.data(), sent_back.size());
        }
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      // EIO: the program has gone and every byte has been read.
      if (exited || ::waitpid(child, &status, 0) == child) exited = true;
      break;
    }
    // Seeing the exit does not end the loop: output may still be in the terminal, and reading goes
    // on until the read fails or the deadline passes.
    if (!exited && ::waitpid(child, &status, WNOHANG) == child) exited = true;
    if (std::chrono::steady_clock::now() > deadline) {
      if (!exited) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
      }
      ::close(master);
      // After the deadline, the screen reached so far is still returned, but exit_status is left
      // at its initial value.
      result.screen = terminal.screen(true);
      return result;
    }
  }
  ::close(master);
  // A signal is reported as 128 plus its number, so SIGINT (2) gives 130.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.screen = terminal.screen(true);
  return result;
}

// `colour` must be 0 to 15, as it indexes the palette directly. PC numbering has blue in bit 0 and
// red in bit 2, while SGR has them the other way round, so the indexed form swaps the two and
// keeps the bright bit: 12 becomes 1 + 8 = 9. In true colour, 12 is FF 55 55.
ScreenColour pc_colour(int colour, bool true_colour) {
  static constexpr int kSgrOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  static constexpr int kPalette[16][3] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
  };
  ScreenColour result;
  if (true_colour) {
    result.kind = ScreenColour::Kind::kRgb;
    result.red = kPalette[colour][0];
    result.green = kPalette[colour][1];
    result.blue = kPalette[colour][2];
  } else {
    result.kind = ScreenColour::Kind::kIndexed;
    result.index = kSgrOrder[colour & 7] + (colour & 8);
  }
  return result;
}

}  // namespace kelpix::testing
