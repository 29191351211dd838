#include "host/posix/posix_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

namespace kelpix::host {
namespace {

// The one piece of state a signal handler may touch (a lock-free atomic).
PendingInterruption pending_signal{0};

void record_interruption(int signal_number) {
  // The first signal decides the exit status; later ones change nothing.
  int none = 0;
  pending_signal.compare_exchange_strong(none, signal_number);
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

const PendingInterruption& pending_interruption_signal() { return pending_signal; }

void take_interruption_as_the_end() {
  struct sigaction own {};
  own.sa_handler = SIG_DFL;
  sigemptyset(&own.sa_mask);
  // Before the pending one is forgotten: a second that comes in between
  // ends the process.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaction(signal_number, &own, nullptr);
  }
  pending_signal.store(0);
}

bool try_again_after(int error) { return error == EINTR && pending_signal == 0; }

namespace {

sigset_t interruption_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, signal_number);
  return signals;
}

// The end of the run is under way: the descriptor may take what is left of
// the grace, no more.
bool ready_before_the_run_ends(pollfd& ready) {
  // From the first wait after the interruption on.
  static const auto end_deadline = std::chrono::steady_clock::now() + kEndGrace;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end_deadline - std::chrono::steady_clock::now())
                          .count();
    const int count = ::poll(&ready, 1, left > 0 ? static_cast<int>(left) : 0);
    if (count > 0) return true;
    if (count == 0 || errno != EINTR || std::chrono::steady_clock::now() >= end_deadline) {
      return false;
    }
  }
}

}  // namespace

bool wait_until_ready(int descriptor, short events, const std::function<void()>& before_waiting) {
  if (pending_signal != 0) {
    pollfd ready{descriptor, events, 0};
    return ready_before_the_run_ends(ready);
  }
  return wait_for_readiness(descriptor, events, std::nullopt, before_waiting) == Readiness::kReady;
}

Readiness wait_for_readiness(int descriptor, short events,
                             std::optional<std::chrono::milliseconds> at_most,
                             const std::function<void()>& before_waiting) {
  if (pending_signal != 0) return Readiness::kInterrupted;
  pollfd ready{descriptor, events, 0};
  if (::poll(&ready, 1, 0) > 0) return Readiness::kReady;
  if (at_most && at_most->count() <= 0) return Readiness::kTimedOut;
  if (before_waiting) before_waiting();
  const auto deadline =
      std::chrono::steady_clock::now() + at_most.value_or(std::chrono::milliseconds(0));
  // The interruptions are held back outside the wait itself, so one that
  // comes after the look at the pending one still ends the wait.
  const sigset_t held = interruption_signals();
  sigset_t outside;
  ::sigprocmask(SIG_BLOCK, &held, &outside);
  Readiness readiness = Readiness::kInterrupted;
  while (pending_signal == 0) {
    timespec left{};
    if (at_most) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        readiness = Readiness::kTimedOut;
        break;
      }
      const auto nanoseconds =
          std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
      left.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
      left.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    }
    const int count = ::ppoll(&ready, 1, at_most ? &left : nullptr, &outside);
    // A failure of the poll itself is for the call that follows to meet.
    if (count > 0 || (count < 0 && errno != EINTR)) {
      readiness = Readiness::kReady;
      break;
    }
    if (count == 0) continue;  // the deadline, seen above
    if (pending_signal != 0 || !before_waiting) continue;
    ::sigprocmask(SIG_SETMASK, &outside, nullptr);
    before_waiting();
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &outside, nullptr);
  return readiness;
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
