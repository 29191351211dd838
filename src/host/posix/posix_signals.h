// The signals as this host takes them, and the one rule for a system call
// that a signal interrupts. An interruption (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) is recorded and ends the run; a call that waits for the system is
// not restarted after it, and once one is pending no call waits long any
// more, so the end actions cannot hang on a reader or writer that never
// comes. Other signals (a stop, a resize) only interrupt a call, which is
// tried again.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "host/process.h"

namespace kelpix::host {

// The end of the run, once an interruption is pending, may wait this long
// in all for a slow reader of its last bytes (a terminal that is behind).
inline constexpr std::chrono::milliseconds kEndGrace{250};

// From now on the interruption signals only record their number; SIGPIPE
// and SIGXFSZ are ignored, so a write to a reader that went away, or past
// the file size limit, fails instead of ending the process. Calling it again
// changes nothing.
void catch_interruption_signals();

// 0, or the number of the first interruption signal that arrived. A second
// signal never replaces the first.
const PendingInterruption& pending_interruption_signal();
inline bool interruption_pending() { return pending_interruption_signal() != 0; }

// A followed run takes its first interruption as the end of its input: the
// pending one is forgotten, so the run finishes as any run does, and from
// now on the interruption signals have their own action again, so a second
// one ends the process at once.
void take_interruption_as_the_end();

// Whether a call that failed with `error` is to be tried again: EINTR while
// no interruption is pending.
bool try_again_after(int error);

// Waits until the descriptor is ready for `events` (POLLIN, POLLOUT) and
// says whether it is. A descriptor that is ready at once costs no wait;
// otherwise `before_waiting` runs first (the console brings the screen up
// to date), and again after every other signal that comes meanwhile (a
// continue, a resize). An interruption ends the wait with false; once one
// is pending, a descriptor gets no more than what is left of the short time
// that the end of the run is given. No interruption is missed between the
// look at the pending one and the wait.
bool wait_until_ready(int descriptor, short events,
                      const std::function<void()>& before_waiting = {});

// What ended a wait for a descriptor that may also end by itself.
enum class Readiness { kReady, kTimedOut, kInterrupted };

// The same wait, which also ends once `at_most` has passed (none: never),
// and at once when an interruption is pending, with no grace. A negative
// descriptor is never ready: the wait is a sleep that an interruption ends.
Readiness wait_for_readiness(int descriptor, short events,
                             std::optional<std::chrono::milliseconds> at_most,
                             const std::function<void()>& before_waiting = {});

// Descriptors 0, 1 and 2 that are closed are opened on the null device, so
// no file that the run opens takes their place.
void hold_standard_streams();

}  // namespace kelpix::host
