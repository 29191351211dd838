#include "support/terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"

namespace kelpix::testing {
namespace {

using namespace std::chrono_literals;

// Records from the shell: a kind byte, a 4-byte length, the bytes.
void send_record(int descriptor, char kind, const void* bytes, std::uint32_t length) {
  // A number record is 9 bytes: the kind, a length of 4, then the int. Length and values go in
  // memory order, which both ends share because the shell is a fork of the test.
  std::string record(1, kind);
  record.append(reinterpret_cast<const char*>(&length), sizeof length);
  record.append(static_cast<const char*>(bytes), length);
  [[maybe_unused]] const ssize_t sent = ::write(descriptor, record.data(), record.size());
}

void send_number(int descriptor, char kind, int value) {
  send_record(descriptor, kind, &value, sizeof value);
}

// The commands that the shell takes from the test.
constexpr char kForeground = 'f';
constexpr char kBackground = 'b';
constexpr char kModes = 'm';
constexpr char kEditorModes = 'e';
constexpr char kLeftInput = 'i';

// Replies and job events.
constexpr char kStoppedEvent = 'S';
constexpr char kExitedEvent = 'X';
constexpr char kKilledEvent = 'K';
constexpr char kCoreEvent = 'C';
constexpr char kModesReply = 'M';
constexpr char kInputReply = 'I';
constexpr char kRefusedReply = '!';
constexpr char kProgramReply = 'P';

// Both this child and the shell set the process group and hand over the terminal, so the result is
// the same whichever of them runs first.
[[noreturn]] void start_program(const SessionOptions& options) {
  ::setpgid(0, 0);
  ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
  // Only after tcsetpgrp: a background process that calls it with SIGTTOU at its default is
  // stopped. The reset is needed before execv because ignored signals stay ignored in the new
  // program, which would then miss Ctrl-C and Ctrl-Z.
  for (int number : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT}) ::signal(number, SIG_DFL);
  if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) {
    ::_exit(126);
  }
  std::vector<char*> argv;
  for (const std::string& argument : options.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The shell's side: starts the program in the foreground, then reports its
// stops and its end and does what the test asks, until the test goes.
[[noreturn]] void run_shell(const SessionOptions& options, int control, int events) {
  // The shell itself is never stopped for using the terminal.
  for (int number : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT}) ::signal(number, SIG_IGN);
  ::setenv("TERM", "xterm-256color", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  // LC_ALL and LC_CTYPE would override the LANG set above.
  for (const char* name : {"COLORTERM", "LC_ALL", "LC_CTYPE", "NO_COLOR"}) ::unsetenv(name);
  termios initial{};
  ::tcgetattr(STDIN_FILENO, &initial);
  // Taken before the fork, so these are the modes that the program found, and this is the first
  // record that the constructor reads.
  send_record(events, kModesReply, &initial, sizeof initial);
  const pid_t program = ::fork();
  if (program < 0) ::_exit(125);
  if (program == 0) {
    ::close(control);
    ::close(events);
    start_program(options);
  }
  ::setpgid(program, program);
  ::tcsetpgrp(STDIN_FILENO, program);
  // Sent once the group exists, so a signal to the group can't come too early, and before the
  // first waitpid, so no job event precedes it.
  send_number(events, kProgramReply, program);
  // Stays true while the program is stopped; only its exit or its death by a signal clears it.
  bool running = true;
  for (;;) {
    struct pollfd ready {
      control, POLLIN, 0
    };
    // The short limit lets the loop look at the program's state about every 5 ms even when no
    // command comes.
    if (::poll(&ready, 1, 5) > 0) {
      char code = 0;
      // End of file means that the test has closed its end. The whole group is killed, but not
      // after the program was reaped, when its number may belong to something else.
      if (::read(control, &code, 1) != 1) {
        if (running) ::kill(-program, SIGKILL);
        ::_exit(0);
      }
      termios modes{};
      switch (code) {
        // The terminal is handed over before SIGCONT, so the program wakes in the foreground; the
        // other way round, its first read could stop it again with SIGTTIN.
        case kForeground:
          ::tcsetpgrp(STDIN_FILENO, program);
          ::kill(-program, SIGCONT);
          break;
        case kBackground:
          ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
          ::kill(-program, SIGCONT);
          break;
        case kModes:
          ::tcgetattr(STDIN_FILENO, &modes);
          send_record(events, kModesReply, &modes, sizeof modes);
          break;
        case kEditorModes:
          ::tcgetattr(STDIN_FILENO, &modes);
          modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
          // A read then waits for at least one byte and has no timer. The modes are read back
          // afterwards, so the reply holds what the terminal really took.
          modes.c_cc[VMIN] = 1;
          modes.c_cc[VTIME] = 0;
          ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
          ::tcgetattr(STDIN_FILENO, &modes);
          send_record(events, kModesReply, &modes, sizeof modes);
          break;
        case kLeftInput: {
          // While the program runs, reading here would take input away from it.
          if (running) {
            send_record(events, kRefusedReply, "", 0);
            break;
          }
          // Read as the shell would, without waiting: everything that is there.
          termios before{};
          ::tcgetattr(STDIN_FILENO, &before);
          termios raw = before;
          raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
          // With both at 0 a read returns 0 at once when nothing is left, which ends the loop
          // below. TCSANOW keeps the waiting input, where TCSAFLUSH would discard it.
          raw.c_cc[VMIN] = 0;
          raw.c_cc[VTIME] = 0;
          ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
          std::string left;
          char bytes[256];
          ssize_t got = 0;
          while ((got = ::read(STDIN_FILENO, bytes, sizeof bytes)) > 0) {
            left.append(bytes, static_cast<std::size_t>(got));
          }
          ::tcsetattr(STDIN_FILENO, TCSANOW, &before);
          send_record(events, kInputReply, left.data(), static_cast<std::uint32_t>(left.size()));
          break;
        }
        default:
          break;
      }
    }
    if (!running) continue;
    int status = 0;
    // WUNTRACED makes waitpid report stops as well as the end; WNOHANG keeps the shell free for
    // commands.
    if (::waitpid(program, &status, WNOHANG | WUNTRACED) != program) continue;
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    if (WIFSTOPPED(status)) {
      // As a shell says it, so the screen changes while the program is stopped.
      const char said[] = "\r\n[1]+  Stopped\r\n$ ";
      [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, said, sizeof said - 1);
      send_number(events, kStoppedEvent, WSTOPSIG(status));
    } else if (WIFEXITED(status)) {
      running = false;
      send_number(events, kExitedEvent, WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      running = false;
      send_number(events, WCOREDUMP(status) ? kCoreEvent : kKilledEvent, WTERMSIG(status));
    }
  }
}

}  // namespace

namespace {

// Bytes of another size, such as the empty reply after a timeout, give modes that are all zero.
termios modes_of(const std::string& bytes) {
  termios modes{};
  if (bytes.size() == sizeof modes) std::memcpy(&modes, bytes.data(), sizeof modes);
  return modes;
}

}  // namespace

TerminalSession::TerminalSession(const SessionOptions& options)
    : options_(options),
      terminal_(std::make_unique<VirtualTerminal>(options.columns, options.rows)),
      columns_(options.columns),
      rows_(options.rows) {
  // Goes to the emulator only, never to the program: a start at row 3, column 5 feeds ESC [3;5H.
  // It is also the first chunk of the history, so a replay starts from the same place.
  const std::string place = "\x1b[" + std::to_string(options.start.row) + ";" +
                            std::to_string(options.start.column) + "H";
  terminal_->feed(place);
  history_.push_back({columns_, rows_, place});
  int control[2];
  int events[2];
  if (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(events, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  shell_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (shell_ < 0) throw std::runtime_error("forkpty failed");
  if (shell_ == 0) {
    // The shell never runs another program, so it closes what it has of
    // the test's (a FIFO's writing end would keep the FIFO from ending).
    for (int descriptor = 3; descriptor < 1024; ++descriptor) {
      // This also closes the shell's copy of the control pipe's writing end; with that open, the
      // shell would never see end of file when the test closes its own.
      if (descriptor != control[0] && descriptor != events[1]) ::close(descriptor);
    }
    run_shell(options, control[0], events[1]);
  }
  ::close(control[0]);
  ::close(events[1]);
  control_ = control[1];
  events_ = events[0];
  // The order of these two replies is the order in which run_shell sends them: modes, then the
  // program's number.
  initial_modes_ = modes_of(reply().bytes);
  const Reply started = reply();
  if (started.kind != kProgramReply || started.bytes.size() != sizeof program_) {
    throw std::runtime_error("the shell did not start the program");
  }
  std::memcpy(&program_, started.bytes.data(), sizeof program_);
}

TerminalSession::~TerminalSession() {
  if (control_ >= 0) ::close(control_);
  // The shell ends (and kills a program still running) once its commands end.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  int status = 0;
  // Pumping goes on meanwhile, as the shell or the program may still be writing to the terminal.
  // After 5 seconds the shell is killed, so the destructor can't hang on it.
  while (::waitpid(shell_, &status, WNOHANG) == 0) {
    pump(5ms);
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(shell_, SIGKILL);
      ::waitpid(shell_, &status, 0);
      break;
    }
  }
  if (events_ >= 0) ::close(events_);
  if (master_ >= 0) ::close(master_);
}

void TerminalSession::pump(std::chrono::milliseconds wait) {
  // Only the front entry is looked at, so input leaves in the order queued: with arrivals after
  // 100 ms and then 50 ms, both go at 100 ms.
  while (!due_input_.empty() && std::chrono::steady_clock::now() >= due_input_.front().first) {
    const std::string& bytes = due_input_.front().second;
    [[maybe_unused]] const ssize_t sent = ::write(master_, bytes.data(), bytes.size());
    due_input_.erase(due_input_.begin());
  }
  // Output then stays in the pseudo-terminal, where it can fill up and block the program at a
  // write. Due input has still been sent above.
  if (!reading_) {
    std::this_thread::sleep_for(wait);
    return;
  }
  struct pollfd ready {
    master_, POLLIN, 0
  };
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return;
  std::array<char, 65536> bytes;
  const ssize_t count = ::read(master_, bytes.data(), bytes.size());
  if (count <= 0) {
    // Nobody has the terminal open: the shell has gone.
    std::this_thread::sleep_for(wait);
    return;
  }
  const std::string_view got(bytes.data(), static_cast<std::size_t>(count));
  output_.append(got);
  terminal_->feed(got);
  history_.push_back({columns_, rows_, std::string(got)});
  const std::string answers = terminal_->take_answers();
  if (answers.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  // A scripted list replaces the emulator's own answer, and is queued again for each read that
  // brings an answer. With neither a list nor a delay, the query stays unanswered.
  if (!options_.after_query.empty()) {
    for (const SessionOptions::Arrival& arrival : options_.after_query) {
      due_input_.emplace_back(now + arrival.after, arrival.bytes);
    }
  } else if (options_.answer_delay) {
    due_input_.emplace_back(now + *options_.answer_delay, answers);
  }
}

bool TerminalSession::wait_until_blocked() {
  // Output that nobody reads could hold the program at a write.
  pump_for(50ms);
  // Qualified, since the member of the same name would hide the free function.
  const bool blocked = testing::wait_until_blocked(program_);
  pump_for(20ms);
  return blocked;
}

void TerminalSession::pump_for(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) pump(5ms);
}

// Goes in at once, ahead of anything in due_input_. The terminal treats it as keys, so byte 3
// raises SIGINT in the foreground group while the modes allow it.
void TerminalSession::type(std::string_view keys) {
  [[maybe_unused]] const ssize_t sent = ::write(master_, keys.data(), keys.size());
}

void TerminalSession::signal(int number) { ::kill(-program_, number); }

void TerminalSession::resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  // The emulator changes before the ioctl, which raises SIGWINCH, so what the program redraws in
  // answer meets a screen of the new size. The empty chunk records the change even if no output
  // follows.
  terminal_->resize(columns, rows);
  history_.push_back({columns_, rows_, ""});
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

bool TerminalSession::wait_for_screen(const std::function<bool(const TerminalScreen&)>& done,
                                      std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Checked before the deadline, so a condition that already holds succeeds even with a limit of
    // zero.
    if (done(terminal_->screen())) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump(5ms);
  }
}

// Looks within single rows, so text that wraps onto the next row isn't found.
bool TerminalSession::wait_for_text(std::string_view text, std::chrono::milliseconds limit) {
  return wait_for_screen(
      [&](const TerminalScreen& screen) {
        for (int row = 1; row <= screen.rows; ++row) {
          if (screen.row_text(row).find(text) != std::string::npos) return true;
        }
        return false;
      },
      limit);
}

TerminalSession::Reply TerminalSession::next_record(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // A whole record waiting: take it.
    if (pending_events_.size() >= 5) {
      std::uint32_t length = 0;
      std::memcpy(&length, pending_events_.data() + 1, sizeof length);
      // A record may arrive in pieces, or several in one read: a part waits in pending_events_,
      // and whatever follows the first record stays for the next call.
      if (pending_events_.size() >= 5 + length) {
        Reply got{pending_events_[0], pending_events_.substr(5, length)};
        pending_events_.erase(0, 5 + length);
        return got;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) return {};
    // The program's output must keep flowing during the wait, or the shell and the program could
    // block on a full terminal.
    pump(1ms);
    struct pollfd ready {
      events_, POLLIN, 0
    };
    if (::poll(&ready, 1, 1) > 0) {
      char bytes[4096];
      const ssize_t got = ::read(events_, bytes, sizeof bytes);
      if (got > 0) pending_events_.append(bytes, static_cast<std::size_t>(got));
    }
  }
}

// Returns false for replies and for the empty record of a timeout, which leaves both to the
// caller.
bool TerminalSession::keep_job_event(const Reply& record) {
  int value = 0;
  if (record.bytes.size() == sizeof value) std::memcpy(&value, record.bytes.data(), sizeof value);
  switch (record.kind) {
    case kStoppedEvent:
      job_events_.push_back({JobEvent::Kind::kStopped, value, false});
      return true;
    case kExitedEvent:
      job_events_.push_back({JobEvent::Kind::kExited, value, false});
      return true;
    case kKilledEvent:
    case kCoreEvent:
      job_events_.push_back({JobEvent::Kind::kKilled, value, record.kind == kCoreEvent});
      return true;
    default:
      return false;
  }
}

TerminalSession::Reply TerminalSession::reply(std::chrono::milliseconds limit) {
  for (;;) {
    // Job events that come before the reply are queued, not lost. The limit starts afresh after
    // each of them.
    Reply got = next_record(limit);
    if (!keep_job_event(got)) return got;
  }
}

void TerminalSession::command(char code) {
  [[maybe_unused]] const ssize_t sent = ::write(control_, &code, 1);
}

JobEvent TerminalSession::wait_for_job_event(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (job_events_.empty()) {
    // One deadline covers the whole wait, so each further record gets only the time that is left.
    // On timeout the result is a default JobEvent.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    const Reply got = next_record(left);
    if (got.kind == 0) return {};
    // A reply that nobody asked for is dropped.
    keep_job_event(got);
  }
  const JobEvent event = job_events_.front();
  job_events_.erase(job_events_.begin());
  return event;
}

void TerminalSession::continue_in_foreground() { command(kForeground); }

void TerminalSession::continue_in_background() { command(kBackground); }

termios TerminalSession::modes() {
  command(kModes);
  return modes_of(reply().bytes);
}

termios TerminalSession::take_modes_as_an_editor() {
  command(kEditorModes);
  return modes_of(reply().bytes);
}

std::string TerminalSession::left_in_input() {
  command(kLeftInput);
  const Reply got = reply();
  if (got.kind != kInputReply) return "(the program is still running)";
  return got.bytes;
}

TerminalScreen TerminalSession::screen() { return terminal_->screen(); }

TerminalScreen TerminalSession::probed_screen() {
  // Probing changes the screen, so it is done on a second emulator that replays the history from
  // the first size on, resizing wherever the recorded size changes; the session's own screen stays
  // as it was.
  VirtualTerminal copy(options_.columns, options_.rows);
  int columns = options_.columns;
  int rows = options_.rows;
  for (const Chunk& chunk : history_) {
    if (chunk.columns != columns || chunk.rows != rows) {
      columns = chunk.columns;
      rows = chunk.rows;
      copy.resize(columns, rows);
    }
    copy.feed(chunk.bytes);
  }
  return copy.screen(true);
}

// The control flags and line speeds are left out of the comparison.
bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool shows(const TerminalScreen& screen, std::string_view text) {
  for (int row = 1; row <= screen.rows; ++row) {
    if (screen.row_text(row).find(text) != std::string::npos) return true;
  }
  return false;
}

void expect_terminal_given_back(TerminalSession& session) {
  const TerminalScreen probed = session.probed_screen();
  EXPECT_TRUE(probed.cursor_visible);
  EXPECT_TRUE(probed.full_screen_scrolls);
  EXPECT_TRUE(probed.auto_wrap);
  // The shell answers for the modes, so this works after the program has ended too.
  EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
}

}  // namespace kelpix::testing
