#include "host/posix/posix_process.h"

#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "host/posix/posix_signals.h"
#include "host/posix/posix_write_all.h"

namespace kelpix::host {
namespace {

void pause_briefly() {
  timespec pause{0, 100'000'000};
  while (nanosleep(&pause, &pause) != 0 && try_again_after(errno)) {
  }
}

// The exit status of a run ended by a signal: this plus the signal's number.
constexpr int kInterruptedStatusBase = 128;

}  // namespace

// The handlers come first: a hangup or a quit in the first moments of a run
// must not end it with the system's default action (a core dump for a quit)
// while the start-up checks are still being made.
PosixProcess::PosixProcess(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
  catch_interruption_signals();
  hold_standard_streams();
}

HostVersion PosixProcess::version() {
  // Every POSIX host offers what the run needs of a version 2.10 host.
  return {5, 0};
}

MemoryCheck PosixProcess::check_memory() {
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY &&
      stack.rlim_cur < kStackNeeded) {
    return MemoryCheck::kNoRoomForStack;
  }
  // The address space for the string storage must be there now; what the
  // run allocates later then fits beside it.
  void* reserve = std::malloc(kStringSpaceNeeded);
  if (reserve == nullptr) return MemoryCheck::kNoRoomForStringSpace;
  std::free(reserve);
  return MemoryCheck::kEnough;
}

// A reader that goes away (kelpix cfg | head) or a file size limit must not
// kill the run before its end actions have closed the files: the write
// fails instead.
void PosixProcess::catch_interruptions() { catch_interruption_signals(); }

// The arguments joined by single blanks: the line the shell split them from.
std::string PosixProcess::command_line() {
  std::string line;
  for (std::size_t index = 0; index < arguments_.size(); ++index) {
    if (index > 0) line += ' ';
    line += arguments_[index];
  }
  return line;
}

const PendingInterruption& PosixProcess::pending_interruption() {
  return pending_interruption_signal();
}

int PosixProcess::interrupted_exit_status(int number) { return kInterruptedStatusBase + number; }

void PosixProcess::take_interruption_as_the_end() { host::take_interruption_as_the_end(); }

bool PosixProcess::standard_input_is_console() { return isatty(STDIN_FILENO) == 1; }

void PosixProcess::await_key() {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  // Raw: a key counts at once, is not echoed, and Ctrl-C is a key like any other.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  pause_briefly();
  tcflush(STDIN_FILENO, TCIFLUSH);
  // Polled in short steps, so a signal that arrives just before the poll
  // still ends the wait.
  while (!interruption_pending()) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, 100);
    if (ready < 0 && try_again_after(errno)) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    char key = 0;
    const ssize_t got = read(STDIN_FILENO, &key, 1);
    if (got < 0 && try_again_after(errno)) continue;
    break;  // a key, the end of input or a failure: waiting longer is no use
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void PosixProcess::write_standard_error(std::string_view bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGPIPE, &ignore, &before);
  write_all(STDERR_FILENO, std::span(bytes.data(), bytes.size()));
  ::sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace kelpix::host
