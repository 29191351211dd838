#include "host/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "host/posix_terminal_abilities.h"
#include "host/posix_write_all.h"

namespace kelpix::host {
namespace {

constexpr int kStandardOutput = 1;

// The answer to ESC [ 6 n is ESC [ row ; column R. Bytes typed before it
// arrive first and are passed over.
class CursorReportParser {
 public:
  // Returns true once a whole report has been seen.
  bool take(char byte) {
    switch (state_) {
      case State::kIdle:
        if (byte == '\x1b') state_ = State::kEscape;
        break;
      case State::kEscape:
        state_ = byte == '[' ? State::kRow : State::kIdle;
        row_ = column_ = 0;
        break;
      case State::kRow:
      case State::kColumn: {
        int& field = state_ == State::kRow ? row_ : column_;
        if (byte >= '0' && byte <= '9') {
          if (field < 100000) field = field * 10 + (byte - '0');
        } else if (byte == ';' && state_ == State::kRow) {
          state_ = State::kColumn;
        } else if (byte == 'R' && state_ == State::kColumn) {
          state_ = State::kIdle;
          return row_ > 0 && column_ > 0;
        } else {
          state_ = byte == '\x1b' ? State::kEscape : State::kIdle;
        }
        break;
      }
    }
    return false;
  }
  CursorPosition position() const { return {row_, column_}; }

 private:
  enum class State { kIdle, kEscape, kRow, kColumn };
  State state_ = State::kIdle;
  int row_ = 0;
  int column_ = 0;
};

class PosixTerminal final : public Terminal {
 public:
  // A reader that goes away must not end the run: the process ignores the
  // signal that would kill it (PosixProcess::catch_interruptions), so a
  // failed write to standard output is just a failed write.
  PosixTerminal() = default;
  ~PosixTerminal() override {
    restore_input_mode();
    if (tty_ >= 0) ::close(tty_);
  }

  bool output_is_terminal() override { return ::isatty(kStandardOutput) == 1; }

  bool output_is_null_device() override {
    struct stat output {};
    struct stat null_device {};
    if (::fstat(kStandardOutput, &output) != 0 || ::stat("/dev/null", &null_device) != 0) {
      return false;
    }
    return S_ISCHR(output.st_mode) && output.st_rdev == null_device.st_rdev;
  }

  std::optional<TerminalSize> size() override {
    struct winsize window {};
    if (::ioctl(kStandardOutput, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 ||
        window.ws_row == 0) {
      return std::nullopt;
    }
    return TerminalSize{window.ws_col, window.ws_row};
  }

  std::optional<CursorPosition> query_cursor_position(std::chrono::milliseconds timeout) override {
    if (!open_controlling_terminal() || !in_foreground() || !enter_query_mode()) {
      return std::nullopt;
    }
    std::optional<CursorPosition> answer;
    if (write_all(tty_, "\x1b[6n")) answer = read_cursor_report(timeout);
    enter_run_mode();
    return answer;
  }

  // Also when the run has been sent to the background meanwhile: with
  // SIGTTOU held back the change is made instead of stopping the process.
  void restore_input_mode() override {
    if (!mode_saved_) return;
    sigset_t held, before;
    sigemptyset(&held);
    sigaddset(&held, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &held, &before);
    ::tcsetattr(tty_, TCSADRAIN, &saved_mode_);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    mode_saved_ = false;
  }

  bool write_output(std::string_view bytes) override { return write_all(kStandardOutput, bytes); }

  TerminalAbilities abilities() override {
    return abilities_from_environment([](const char* name) {
      const char* value = std::getenv(name);
      return value == nullptr ? std::string() : std::string(value);
    });
  }

  Clock::time_point now() override { return Clock::now(); }

 private:
  static bool write_all(int descriptor, std::string_view bytes) {
    return !host::write_all(descriptor, bytes).has_value();
  }

  bool open_controlling_terminal() {
    if (tty_ < 0) tty_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return tty_ >= 0;
  }

  // A run in the background must not touch the terminal's modes or read
  // from it: either would stop the process until it is brought back.
  bool in_foreground() const { return ::tcgetpgrp(tty_) == ::getpgrp(); }

  // Raw input for the answer: no line editing, no echo, reads that return at
  // once. Signals stay on, so an interruption still arrives.
  bool enter_query_mode() {
    if (!mode_saved_) {
      if (::tcgetattr(tty_, &saved_mode_) != 0) return false;
      mode_saved_ = true;
    }
    struct termios raw = saved_mode_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return ::tcsetattr(tty_, TCSANOW, &raw) == 0;
  }

  // For the rest of the run lines are edited as before, only not echoed.
  void enter_run_mode() {
    struct termios quiet = saved_mode_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(tty_, TCSANOW, &quiet);
  }

  std::optional<CursorPosition> read_cursor_report(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    CursorReportParser parser;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      struct pollfd input {
        tty_, POLLIN, 0
      };
      const int ready = ::poll(&input, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      char bytes[64];
      const ssize_t count = ::read(tty_, bytes, sizeof bytes);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return std::nullopt;
      for (ssize_t i = 0; i < count; ++i) {
        if (parser.take(bytes[i])) return parser.position();
      }
    }
  }

  int tty_ = -1;
  bool mode_saved_ = false;
  struct termios saved_mode_ {};
};

}  // namespace

std::unique_ptr<Terminal> open_posix_terminal() { return std::make_unique<PosixTerminal>(); }

}  // namespace kelpix::host
