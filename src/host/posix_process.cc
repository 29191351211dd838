#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "host/posix_write_all.h"
#include "host/process.h"

namespace kelpix::host {
namespace {

// The one piece of state a signal handler may touch.
volatile std::sig_atomic_t pending_signal = 0;

void record_interruption(int signal_number) {
  // The first signal decides the exit status; later ones change nothing.
  if (pending_signal == 0) pending_signal = signal_number;
}

void pause_briefly() {
  timespec pause{0, 100'000'000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR && pending_signal == 0) {
  }
}

}  // namespace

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

void PosixProcess::catch_interruptions() {
  struct sigaction action {};
  action.sa_handler = record_interruption;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls go on: the run stops at its next statement, not
  // in the middle of a read or write whose bytes would be lost.
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  // A reader that goes away (kelpix cfg | head) must not kill the run before
  // its end actions have closed the files: the write fails instead.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

const volatile std::sig_atomic_t* PosixProcess::pending_interruption() { return &pending_signal; }

bool PosixProcess::standard_input_is_console() { return isatty(STDIN_FILENO) == 1; }

bool PosixProcess::standard_output_is_console() { return isatty(STDOUT_FILENO) == 1; }

void PosixProcess::write_standard_output(std::string_view bytes) {
  // Nothing is left to tell a failure to.
  write_all(STDOUT_FILENO, bytes);
}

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
  while (pending_signal == 0) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    char key = 0;
    const ssize_t got = read(STDIN_FILENO, &key, 1);
    if (got < 0 && errno == EINTR) continue;
    break;  // a key, the end of input or a failure: waiting longer is no use
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace kelpix::host
