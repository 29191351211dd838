#include "host/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "host/posix_background_work.h"
#include "host/posix_signals.h"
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

// The input modes that this run changes, and what it changes them to.
constexpr tcflag_t kChangedLocalModes = ICANON | ECHO;

// Raw input for the answer to the cursor query: no line editing, no echo,
// a read returns what has come (it is only made once poll says something
// has). Signals stay on, so an interruption still arrives.
termios query_modes(termios modes) {
  modes.c_lflag &= ~kChangedLocalModes;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// For the rest of the run lines are edited as before, only not echoed, so
// keys typed meanwhile wait for the shell without writing over the screen.
termios quiet_modes(termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  return modes;
}

// The modes as they are now, with what this run changed put back as it was
// found: a change that someone else made meanwhile stays.
termios found_modes_again(termios now, const termios& found) {
  now.c_lflag = (now.c_lflag & ~kChangedLocalModes) | (found.c_lflag & kChangedLocalModes);
  now.c_cc[VMIN] = found.c_cc[VMIN];
  now.c_cc[VTIME] = found.c_cc[VTIME];
  return now;
}

// A write to a terminal can wait for ever: on a terminal whose output was
// stopped (Ctrl-S), or a pseudo-terminal that nobody reads. On the run's
// own thread an interruption ends such a write; on the terminal's writer
// thread this signal does, sent to that thread alone once an interruption
// is pending.
// Its handler does nothing: the write returns, and the writer then waits no
// longer than the end of the run may.
constexpr int kWriteKick = SIGURG;
constexpr std::chrono::milliseconds kKickInterval{10};

void take_write_kick(int) {}

void install_write_kick() {
  struct sigaction action {};
  action.sa_handler = take_write_kick;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the call it interrupts returns
  ::sigaction(kWriteKick, &action, nullptr);
}

// On the writer thread while it writes: the kick reaches it, and so does
// SIGTTOU, so that a write from the background to the terminal stops the
// process as the run's own write would (a thread that blocks SIGTTOU
// writes on regardless).
class KickableWrite {
 public:
  KickableWrite() {
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, kWriteKick);
    sigaddset(&taken, SIGTTOU);
    ::pthread_sigmask(SIG_UNBLOCK, &taken, &before_);
  }
  ~KickableWrite() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  KickableWrite(const KickableWrite&) = delete;
  KickableWrite& operator=(const KickableWrite&) = delete;

 private:
  sigset_t before_;
};

// What the stop and continue handlers need, as plain values: one terminal
// per process, and a signal handler can reach nothing else.
struct HeldTerminal {
  int tty = -1;
  // The run has changed the input modes: `found` holds them as they were,
  // and the run uses the query modes while its answer is outstanding, the
  // quiet modes after it.
  volatile std::sig_atomic_t modes_changed = 0;
  volatile std::sig_atomic_t answer_outstanding = 0;
  termios found{};
  // Stopped with the terminal given back and not yet taken again (the run
  // was continued in the background).
  volatile std::sig_atomic_t given_back = 0;
  // Continued, or resized: what the terminal shows is no longer known.
  volatile std::sig_atomic_t lost = 0;
  // What the display writes to give the terminal's screen back.
  char give_back[64] = {};
  volatile std::sig_atomic_t give_back_length = 0;
  // The terminal's writer thread is writing handed-over bytes to it (an
  // update of the display): a stop's give-back bytes wait until they are
  // all written, so they never land inside it.
  std::atomic<bool> writing_beside{false};
  pthread_t writer{};
};

HeldTerminal held;

bool in_foreground(int tty) { return tty >= 0 && ::tcgetpgrp(tty) == ::getpgrp(); }

termios run_modes() {
  return held.answer_outstanding != 0 ? query_modes(held.found) : quiet_modes(held.found);
}

// Continued (fg or bg): the screen is painted anew; in the foreground the
// modes are taken again, from whatever the shell left.
void take_terminal_back(int) {
  const int saved_errno = errno;
  held.lost = 1;
  if (held.given_back != 0 && in_foreground(held.tty)) {
    termios now{};
    if (::tcgetattr(held.tty, &now) == 0) {
      held.found = now;
      termios modes = run_modes();
      ::tcsetattr(held.tty, TCSANOW, &modes);
    }
    held.given_back = 0;
  }
  errno = saved_errno;
}

// Ctrl-Z: the screen and the input modes are given back, then the process
// stops as it would have without this handler. Only calls that a signal
// handler may make.
void stop_with_terminal_given_back(int) {
  const int saved_errno = errno;
  // An update on its way is written first; an interruption that comes
  // meanwhile ends its write as it would end the run's own.
  while (held.writing_beside.load(std::memory_order_acquire)) {
    if (interruption_pending()) ::pthread_kill(held.writer, kWriteKick);
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  if (held.give_back_length > 0) {
    [[maybe_unused]] const ssize_t written =
        ::write(kStandardOutput, held.give_back, static_cast<std::size_t>(held.give_back_length));
  }
  if (held.modes_changed != 0 && held.given_back == 0 && in_foreground(held.tty)) {
    termios now{};
    if (::tcgetattr(held.tty, &now) == 0) {
      const termios found = found_modes_again(now, held.found);
      ::tcsetattr(held.tty, TCSANOW, &found);
    }
    held.given_back = 1;
  }
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction before {};
  ::sigaction(SIGTSTP, &stop, &before);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);  // the stop happens here
  ::sigaction(SIGTSTP, &before, nullptr);
  // Continued; or never stopped, as in a process group that no shell
  // watches, where the system ignores the stop: the terminal is taken
  // back either way.
  take_terminal_back(SIGCONT);
  errno = saved_errno;
}

void note_resize(int) { held.lost = 1; }

// Whether the stop and continue handlers are there; without them a stop
// needs no holding back.
bool job_control_installed = false;

void install_job_control() {
  if (job_control_installed) return;
  job_control_installed = true;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // The handlers share `held`: none runs inside another.
  for (int number : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&action.sa_mask, number);
  action.sa_flags = SA_RESTART;
  action.sa_handler = stop_with_terminal_given_back;
  ::sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = take_terminal_back;
  ::sigaction(SIGCONT, &action, nullptr);
  action.sa_handler = note_resize;
  ::sigaction(SIGWINCH, &action, nullptr);
}

// While one lives, a stop waits: the handler's bytes never land inside a
// frame, nor its mode change inside the run's own.
class StopsHeld {
 public:
  StopsHeld() {
    if (!job_control_installed) return;
    holding_ = true;
    sigset_t held_back;
    sigemptyset(&held_back);
    for (int number : {SIGTSTP, SIGCONT}) sigaddset(&held_back, number);
    ::sigprocmask(SIG_BLOCK, &held_back, &before_);
  }
  ~StopsHeld() {
    if (holding_) ::sigprocmask(SIG_SETMASK, &before_, nullptr);
  }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;

 private:
  bool holding_ = false;
  sigset_t before_;
};

// A terminal on a slow link may answer the cursor query after the run has
// stopped waiting for it; the answer is still taken, up to this long after
// the query, so that it never reaches the shell as typed input.
constexpr std::chrono::milliseconds kLateAnswerLimit{1000};

class PosixTerminal final : public Terminal {
 public:
  // A reader that goes away must not end the run: the process ignores the
  // signal that would kill it (PosixProcess::catch_interruptions), so a
  // failed write to standard output is just a failed write.
  PosixTerminal() = default;
  ~PosixTerminal() override {
    settle_output();
    restore_input_mode();
    if (held.tty >= 0) ::close(held.tty);
    held.tty = -1;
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
    if (!open_controlling_terminal() || !in_foreground(held.tty)) return std::nullopt;
    install_job_control();
    const StopsHeld stops;
    if (held.modes_changed == 0) {
      if (::tcgetattr(held.tty, &held.found) != 0) return std::nullopt;
      held.modes_changed = 1;
    }
    held.answer_outstanding = 1;
    const termios query = run_modes();
    if (::tcsetattr(held.tty, TCSANOW, &query) != 0) return std::nullopt;
    query_sent_ = Clock::now();
    if (!write_all(held.tty, "\x1b[6n")) {
      held.answer_outstanding = 0;
    } else if (const auto answer = read_cursor_report(timeout, false)) {
      held.answer_outstanding = 0;
      const termios quiet = run_modes();
      ::tcsetattr(held.tty, TCSANOW, &quiet);
      return answer;
    }
    // Raw until the answer comes: without line editing it can be read
    // whenever it arrives.
    return std::nullopt;
  }

  void hold_for_display(std::string_view give_back) override {
    const StopsHeld stops;
    install_job_control();
    const std::size_t length = std::min(give_back.size(), sizeof held.give_back);
    std::copy_n(give_back.data(), length, held.give_back);
    held.give_back_length = static_cast<std::sig_atomic_t>(length);
  }

  bool must_repaint() override {
    if (held.lost == 0) return false;
    held.lost = 0;
    return true;
  }

  // Only what this run changed, and only in the foreground: a run continued
  // in the background leaves the modes to whoever has the terminal.
  void restore_input_mode() override {
    const StopsHeld stops;
    held.give_back_length = 0;
    if (held.modes_changed == 0) return;
    if (held.answer_outstanding != 0) {
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - query_sent_);
      if (waited < kLateAnswerLimit) read_cursor_report(kLateAnswerLimit - waited, true);
    }
    held.answer_outstanding = 0;
    held.modes_changed = 0;
    if (held.given_back != 0 || !in_foreground(held.tty)) return;
    termios now{};
    if (::tcgetattr(held.tty, &now) != 0) return;
    // At once: a drain could wait for ever on a terminal that reads nothing.
    const termios found = found_modes_again(now, held.found);
    ::tcsetattr(held.tty, TCSANOW, &found);
  }

  bool write_output(std::string_view bytes) override {
    settle_output();
    const StopsHeld stops;
    if (held.answer_outstanding != 0) take_late_answer();
    return write_all(kStandardOutput, bytes);
  }

  void hand_over_output(std::string& bytes) override {
    if (!writes_beside_the_run()) {
      Terminal::hand_over_output(bytes);
      return;
    }
    settle_output();
    if (writes_to_terminal_) {
      if (held.answer_outstanding != 0) {
        const StopsHeld stops;
        take_late_answer();
      }
      // A stop now waits until the bytes are written, as it waits for a
      // write of the run's own: its give-back bytes never land inside them.
      held.writing_beside.store(true, std::memory_order_release);
    }
    std::swap(bytes, handed_over_);
    bytes.clear();
    writer_->start([this] {
      {
        const KickableWrite kickable;
        write_all(kStandardOutput, handed_over_);
      }
      held.writing_beside.store(false, std::memory_order_release);
    });
  }

  bool still_writing() override { return writer_ != nullptr && !writer_->finished(); }

  // A write to a file returns by itself; one to a terminal may need the
  // kick once an interruption is pending.
  void settle_output() override {
    if (!writer_) return;
    while (!writer_->wait_for(kKickInterval)) {
      if (interruption_pending()) ::pthread_kill(writer_->thread(), kWriteKick);
    }
  }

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

  // Standard output is a regular file or a terminal, and the writer's
  // thread is there; asked once, at the first hand-over. A pipe is written
  // by the run itself: handing its batches over was measured slower (a
  // wake of the writer for every batch, besides the reader's).
  bool writes_beside_the_run() {
    if (!writer_asked_) {
      writer_asked_ = true;
      struct stat output {};
      if (::fstat(kStandardOutput, &output) != 0) return false;
      const bool terminal = ::isatty(kStandardOutput) == 1;
      if (!terminal && !S_ISREG(output.st_mode)) return false;
      install_write_kick();
      writer_ = PosixBackgroundWork::start_thread();
      if (writer_ == nullptr) return false;
      writes_to_terminal_ = terminal;
      held.writer = writer_->thread();
    }
    return writer_ != nullptr;
  }

  bool open_controlling_terminal() {
    if (held.tty < 0) held.tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return held.tty >= 0;
  }

  // Whatever has arrived, without waiting; once the answer is there the
  // run's input is edited in lines again.
  void take_late_answer() {
    if (!in_foreground(held.tty)) return;
    if (read_cursor_report(std::chrono::milliseconds(0), true)) {
      held.answer_outstanding = 0;
      const termios quiet = run_modes();
      ::tcsetattr(held.tty, TCSANOW, &quiet);
    }
  }

  // Reads the answer, waiting at most `timeout`; the bytes typed before it
  // are passed over. A late answer goes on from what an earlier call had
  // seen of it (`go_on`).
  std::optional<CursorPosition> read_cursor_report(std::chrono::milliseconds timeout, bool go_on) {
    if (!go_on) parser_ = CursorReportParser();
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      struct pollfd input {
        held.tty, POLLIN, 0
      };
      const int ready = ::poll(&input, 1, left > 0 ? static_cast<int>(left) : 0);
      if (ready < 0 && try_again_after(errno)) continue;
      if (ready <= 0) return std::nullopt;
      char bytes[64];
      const ssize_t count = ::read(held.tty, bytes, sizeof bytes);
      if (count < 0 && try_again_after(errno)) continue;
      if (count <= 0) return std::nullopt;
      for (ssize_t i = 0; i < count; ++i) {
        if (parser_.take(bytes[i])) return parser_.position();
      }
    }
  }

  CursorReportParser parser_;
  Clock::time_point query_sent_;
  // The bytes handed over last, the writer's own until it has written them.
  std::string handed_over_;
  bool writer_asked_ = false;
  std::unique_ptr<PosixBackgroundWork> writer_;
  // The writer writes to a terminal, where a write can wait (see
  // kWriteKick and HeldTerminal::writing_beside).
  bool writes_to_terminal_ = false;
};

}  // namespace

std::unique_ptr<Terminal> open_posix_terminal() { return std::make_unique<PosixTerminal>(); }

}  // namespace kelpix::host
