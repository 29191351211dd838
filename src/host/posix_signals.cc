#include "host/posix_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

namespace kelpix::host {
namespace {

// The one piece of state a signal handler may touch.
volatile std::sig_atomic_t pending_signal = 0;

// The end of the run, once an interruption is pending, may wait this long
// in all for a slow reader of its last bytes (a terminal that is behind).
constexpr std::chrono::milliseconds kEndGrace{250};
std::optional<std::chrono::steady_clock::time_point> end_deadline;

void record_interruption(int signal_number) {
  // The first signal decides the exit status; later ones change nothing.
  if (pending_signal == 0) pending_signal = signal_number;
}

}  // namespace

void catch_interruption_signals() {
  struct sigaction action {};
  action.sa_handler = record_interruption;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a call that waits for a FIFO, a full pipe or the keyboard
  // returns, and the run ends instead of waiting on.
  action.sa_flags = 0;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaction(signal_number, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal_number : {SIGPIPE, SIGXFSZ}) sigaction(signal_number, &ignore, nullptr);
}

const volatile std::sig_atomic_t& pending_interruption_signal() { return pending_signal; }

bool try_again_after(int error) { return error == EINTR && pending_signal == 0; }

bool ready_before_the_run_ends(int descriptor, short events) {
  if (pending_signal == 0) return true;
  if (!end_deadline) end_deadline = std::chrono::steady_clock::now() + kEndGrace;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          *end_deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd ready{descriptor, events, 0};
    const int count = ::poll(&ready, 1, left > 0 ? static_cast<int>(left) : 0);
    if (count > 0) return true;
    if (count == 0 || errno != EINTR || std::chrono::steady_clock::now() >= *end_deadline) {
      return false;
    }
  }
}

void hold_standard_streams() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: those below are open.
    const int held = ::open("/dev/null", O_RDWR);
    if (held >= 0 && held != descriptor) ::close(held);
  }
}

}  // namespace kelpix::host
