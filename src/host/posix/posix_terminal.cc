#include "host/posix/posix_terminal.h"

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
#include <utility>

#include "host/posix/posix_background_work.h"
#include "host/posix/posix_signals.h"
#include "host/posix/posix_terminal_abilities.h"
#include "host/posix/posix_write_all.h"
#include "io/worker.h"

namespace kelpix::host {
namespace {

constexpr int kStandardOutput = 1;

// The answer to ESC [ 6 n is ESC [ row ; column R. Whatever else arrives
// with it (keys typed meanwhile, the escape sequence of a key) is kept, in
// the order it came, for whoever reads the terminal next.
class CursorAnswerReader {
 public:
  // Returns true once a whole answer has been taken.
  bool take(char byte) {
    switch (state_) {
      case State::kIdle:
        if (byte == kEscape) {
          begin();
        } else {
          keep(byte);
        }
        return false;
      case State::kEscape:
        if (byte != '[') return give_up(byte);
        candidate_ += byte;
        state_ = State::kRow;
        return false;
      case State::kRow:
      case State::kColumn: {
        int& field = state_ == State::kRow ? row_ : column_;
        if (byte >= '0' && byte <= '9' && candidate_.size() < kLongestAnswer) {
          field = field * 10 + (byte - '0');
        } else if (byte == ';' && state_ == State::kRow) {
          state_ = State::kColumn;
        } else if (byte == 'R' && state_ == State::kColumn && row_ > 0 && column_ > 0) {
          candidate_.clear();
          state_ = State::kIdle;
          return true;
        } else {
          return give_up(byte);
        }
        candidate_ += byte;
        return false;
      }
    }
    return false;
  }
  // Part of what may be the answer has come.
  bool begun() const { return state_ != State::kIdle; }
  CursorPosition position() const { return {row_, column_}; }
  // Bytes that are not the answer, as they came.
  void keep(char byte) { kept_ += byte; }
  bool keeps_all_it_may() const { return kept_.size() >= kMostKept; }
  // What was kept, and what was taken for the start of an answer so far.
  std::string take_kept() {
    kept_ += candidate_;
    candidate_.clear();
    state_ = State::kIdle;
    return std::exchange(kept_, {});
  }

 private:
  static constexpr char kEscape = '\x1b';
  // Longer than any answer a terminal of up to 99999 rows and columns sends.
  static constexpr std::size_t kLongestAnswer = 14;
  // The terminal's own line buffer holds no more than this.
  static constexpr std::size_t kMostKept = 4096;

  void begin() {
    candidate_.assign(1, kEscape);
    state_ = State::kEscape;
    row_ = column_ = 0;
  }
  // Not an answer after all: its bytes were typed; the byte that ended it
  // may begin the real one.
  bool give_up(char byte) {
    kept_ += candidate_;
    candidate_.clear();
    state_ = State::kIdle;
    return take(byte);
  }

  enum class State { kIdle, kEscape, kRow, kColumn };
  State state_ = State::kIdle;
  std::string candidate_;
  std::string kept_;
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
  // Standard output's terminal opened again, on an open file description
  // of its own that never waits (O_NONBLOCK there leaves the shell's
  // alone): the give-back bytes go there, so a terminal that takes nothing
  // cannot hold a stop. -1 when it cannot be opened: standard output then.
  int give_back_output = -1;
  // The terminal's writer thread is writing handed-over bytes to it (an
  // update of the display): a stop's give-back bytes wait until they are
  // all written, so they never land inside it.
  std::atomic<bool> writing_beside{false};
  // Set by a stop that can wait no longer for that update: the writer
  // leaves the rest of it unwritten once its write is kicked.
  std::atomic<bool> cut_short{false};
  // The bytes written to the terminal last did not all reach it: that
  // write was cut short (by the end's grace or by a stop), perhaps inside
  // an escape sequence.
  std::atomic<bool> output_cut{false};
  pthread_t writer{};
};

HeldTerminal held;

bool in_foreground(int tty) { return tty >= 0 && ::tcgetpgrp(tty) == ::getpgrp(); }

// Time as a signal handler may read it.
timespec monotonic_now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec later_by(timespec from, std::chrono::milliseconds wait) {
  const long long nanoseconds = from.tv_nsec + static_cast<long long>(wait.count()) * 1'000'000;
  from.tv_sec += static_cast<time_t>(nanoseconds / 1'000'000'000);
  from.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
  return from;
}

int milliseconds_until(const timespec& deadline) {
  const timespec now = monotonic_now();
  const long long left = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000 +
                         (deadline.tv_nsec - now.tv_nsec) / 1'000'000;
  return left > 0 ? static_cast<int>(left) : 0;
}

void pause_a_millisecond() {
  const timespec pause{0, 1'000'000};
  ::nanosleep(&pause, nullptr);
}

// Writes the bytes where the give-back goes, waiting for room until
// `deadline`; whether they all went. Only calls that a signal handler may
// make.
bool send_before(const char* bytes, std::size_t length, const timespec& deadline) {
  const int output = held.give_back_output >= 0 ? held.give_back_output : kStandardOutput;
  std::size_t sent = 0;
  while (sent < length) {
    pollfd ready{output, POLLOUT, 0};
    const int count = ::poll(&ready, 1, milliseconds_until(deadline));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    const ssize_t written = ::write(output, bytes + sent, length - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      continue;
    }
    // EAGAIN although there is room: another write to the terminal is
    // under way, and the system lets one write at a time.
    if (written < 0 && (errno == EINTR || errno == EAGAIN) && milliseconds_until(deadline) > 0) {
      pause_a_millisecond();
      continue;
    }
    return false;
  }
  return true;
}

// A terminal that takes nothing for this long, once the run has given it
// up, gets the give-back bytes by force.
constexpr std::chrono::milliseconds kForcedGiveBackWait{100};
// Ends an escape sequence that a cut write left open, so that the bytes
// after it are not taken as part of it.
constexpr char kCancel = '\x18';

// The display's give-back bytes, waiting for the terminal until `deadline`.
// `after_cut`: the bytes before them were cut short, perhaps inside an
// escape sequence. A terminal that takes nothing by then (its output
// stopped with Ctrl-S, a link that stalls) has what is still queued for it
// dropped (updates of a screen that is given back now) and its output
// started again, as typing Ctrl-C or Ctrl-Z on it does, and the bytes go
// after a CAN. Only in the foreground: from the background that would stop
// the process. Only calls that a signal handler may make.
void give_screen_back(bool after_cut, const timespec& deadline) {
  if (held.give_back_length <= 0) return;
  const auto length = static_cast<std::size_t>(held.give_back_length);
  if ((!after_cut || send_before(&kCancel, 1, deadline)) &&
      send_before(held.give_back, length, deadline)) {
    return;
  }
  if (!in_foreground(kStandardOutput)) return;
  ::tcflush(kStandardOutput, TCOFLUSH);
  // Output that Ctrl-S stopped starts again only after a stop of this
  // kind: a start alone undoes a stop made the same way only.
  ::tcflow(kStandardOutput, TCOOFF);
  ::tcflow(kStandardOutput, TCOON);
  const timespec last_chance = later_by(monotonic_now(), kForcedGiveBackWait);
  if (send_before(&kCancel, 1, last_chance)) send_before(held.give_back, length, last_chance);
}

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
  // A stop waits for the terminal no longer than the end of a run does.
  const timespec deadline = later_by(monotonic_now(), kEndGrace);
  // An update on its way is written first; an interruption that comes
  // meanwhile ends its write as it would end the run's own, and so does
  // the deadline, leaving the rest of it unwritten (the screen is painted
  // anew when the run continues).
  while (held.writing_beside.load(std::memory_order_acquire)) {
    if (milliseconds_until(deadline) == 0) held.cut_short.store(true, std::memory_order_release);
    if (held.cut_short.load(std::memory_order_relaxed) || interruption_pending()) {
      ::pthread_kill(held.writer, kWriteKick);
    }
    pause_a_millisecond();
  }
  held.cut_short.store(false, std::memory_order_relaxed);
  give_screen_back(held.output_cut.load(std::memory_order_acquire), deadline);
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
// Once part of an answer has come, the rest is waited for this long after
// its first byte (a link may split one write of the terminal's in two).
constexpr std::chrono::milliseconds kRestOfAnswerWait{2000};

class PosixTerminal final : public Terminal {
 public:
  // A reader that goes away must not end the run: the process ignores the
  // signal that would kill it (PosixProcess::catch_interruptions), so a
  // failed write to standard output is just a failed write.
  explicit PosixTerminal(PosixTerminalHooks hooks) : hooks_(std::move(hooks)) {}
  ~PosixTerminal() override {
    settle_output();
    restore_input_mode();
    for (int* descriptor : {&held.tty, &held.give_back_output}) {
      if (*descriptor >= 0) ::close(*descriptor);
      *descriptor = -1;
    }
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
    // An interrupted run ends at its first statement: no answer is awaited.
    if (interruption_pending()) return std::nullopt;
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
    reader_ = CursorAnswerReader();
    if (!write_all(held.tty, "\x1b[6n")) {
      held.answer_outstanding = 0;
    } else if (const auto answer = read_answer(query_sent_ + timeout)) {
      finish_answer();
      return answer;
    }
    // Raw until the answer comes: without line editing it can be read
    // whenever it arrives.
    return std::nullopt;
  }

  void hold_for_display(std::string_view give_back) override {
    const StopsHeld stops;
    install_job_control();
    if (held.give_back_output < 0) held.give_back_output = open_output_without_waiting();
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
    // The display's last bytes were cut short (an interruption came while
    // the terminal took nothing): the screen is given back all the same.
    if (held.output_cut.load(std::memory_order_acquire)) give_screen_back(true, monotonic_now());
    held.give_back_length = 0;
    if (held.modes_changed == 0) return;
    if (held.answer_outstanding != 0 && in_foreground(held.tty)) {
      read_answer(query_sent_ + kLateAnswerLimit);
      give_back_kept_keys();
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
    const bool whole = write_all(kStandardOutput, bytes);
    held.output_cut.store(!whole, std::memory_order_release);
    return whole;
  }

  void hand_over_output(std::string& bytes) override {
    if (!writes_beside_the_run()) {
      Terminal::hand_over_output(bytes);
      return;
    }
    settle_output();
    std::swap(bytes, handed_over_.mine());
    bytes.clear();
    // Held from the flag on until the job has started: the stop's handler
    // waits for the flag to clear, which only the job does.
    const StopsHeld stops;
    if (writes_to_terminal_) {
      if (held.answer_outstanding != 0) take_late_answer();
      // A stop now waits until the bytes are written, as it waits for a
      // write of the run's own: its give-back bytes never land inside them.
      held.writing_beside.store(true, std::memory_order_release);
    }
    if (hooks_.inside_hand_over) hooks_.inside_hand_over();
    handed_over_.lend(writer_.get(), [](std::string& handed_over) {
      {
        const KickableWrite kickable;
        const bool whole =
            !host::write_all(kStandardOutput, handed_over, std::nullopt, &held.cut_short)
                 .has_value();
        held.output_cut.store(!whole, std::memory_order_release);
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
    handed_over_.settle(writer_.get());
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

  // Standard output's terminal, by its name, opened anew (so with a file
  // description of its own) for writes that never wait; -1 when it cannot
  // be, or is another device than standard output.
  static int open_output_without_waiting() {
    char name[256];
    if (::ttyname_r(kStandardOutput, name, sizeof name) != 0) return -1;
    const int output = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    struct stat standard {};
    if (output >= 0 && ::fstat(output, &opened) == 0 && ::fstat(kStandardOutput, &standard) == 0 &&
        opened.st_rdev == standard.st_rdev) {
      return output;
    }
    if (output >= 0) ::close(output);
    return -1;
  }

  bool open_controlling_terminal() {
    if (held.tty < 0) held.tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return held.tty >= 0;
  }

  // Whatever has arrived, without waiting, not even for the rest of an
  // answer begun (the run goes on; a later call goes on from what came of
  // it); once the answer is there the run's input is edited in lines again.
  void take_late_answer() {
    if (!in_foreground(held.tty)) return;
    if (read_answer(Clock::now(), RestOfAnswer::kNotAwaited)) finish_answer();
  }

  // The answer has come: the keys that came with it go back to the input,
  // and the input is edited in lines again.
  void finish_answer() {
    held.answer_outstanding = 0;
    give_back_kept_keys();
    const termios quiet = run_modes();
    ::tcsetattr(held.tty, TCSANOW, &quiet);
  }

  enum class RestOfAnswer { kAwaited, kNotAwaited };

  // Reads the answer, a byte at a time, so that nothing typed after it is
  // taken, until `deadline`, or, once part of it has come, until its rest
  // is due (where that is awaited). What is not the answer is kept.
  std::optional<CursorPosition> read_answer(Clock::time_point deadline,
                                            RestOfAnswer rest = RestOfAnswer::kAwaited) {
    while (!reader_.keeps_all_it_may()) {
      const auto until = reader_.begun() && rest == RestOfAnswer::kAwaited
                             ? std::max(deadline, answer_began_ + kRestOfAnswerWait)
                             : deadline;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      struct pollfd input {
        held.tty, POLLIN, 0
      };
      const int ready = ::poll(&input, 1, left > 0 ? static_cast<int>(left) : 0);
      if (ready < 0 && try_again_after(errno)) continue;
      if (ready <= 0) return std::nullopt;
      char byte = 0;
      const ssize_t count = ::read(held.tty, &byte, 1);
      if (count < 0 && try_again_after(errno)) continue;
      if (count <= 0) return std::nullopt;
      const bool begun_before = reader_.begun();
      if (reader_.take(byte)) return reader_.position();
      if (!begun_before && reader_.begun()) answer_began_ = Clock::now();
    }
    return std::nullopt;
  }

  // The keys that came with the answer go back to the terminal's input, as
  // though typed again, with the input modes they were typed in; the keys
  // typed after the answer are taken first and go back behind them, so all
  // keep their order. Whoever reads the terminal next (the run itself, or
  // the shell) finds them there. This needs the system's leave to put
  // bytes into a terminal's input (TIOCSTI: the controlling terminal's own
  // process may, unless the system forbids it to all but its administrator);
  // where it is refused, the keys are lost.
  void give_back_kept_keys() {
    for (;;) {
      struct pollfd input {
        held.tty, POLLIN, 0
      };
      if (reader_.keeps_all_it_may() || ::poll(&input, 1, 0) <= 0) break;
      char byte = 0;
      if (::read(held.tty, &byte, 1) != 1) break;
      reader_.keep(byte);
    }
    for (const char byte : reader_.take_kept()) {
      if (::ioctl(held.tty, TIOCSTI, &byte) != 0) break;
    }
  }

  PosixTerminalHooks hooks_;
  CursorAnswerReader reader_;
  Clock::time_point query_sent_;
  Clock::time_point answer_began_;
  // The bytes handed over last, the writer's own until it has written them.
  io::WorkerOwned<std::string> handed_over_;
  bool writer_asked_ = false;
  std::unique_ptr<PosixBackgroundWork> writer_;
  // The writer writes to a terminal, where a write can wait (see
  // kWriteKick and HeldTerminal::writing_beside).
  bool writes_to_terminal_ = false;
};

}  // namespace

std::unique_ptr<Terminal> open_posix_terminal(PosixTerminalHooks hooks) {
  return std::make_unique<PosixTerminal>(std::move(hooks));
}

}  // namespace kelpix::host
