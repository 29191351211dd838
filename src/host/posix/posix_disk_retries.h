// How often a disk call that a signal interrupted is tried again. A signal
// that only interrupts (a stop, a resize, the writer thread's kick) leaves
// the call to be made again, but a file system may answer every call with
// EINTR (a FUSE mount can): tried without end, the run would spin at full
// speed for ever. Past a bound the call has failed as a device does.
#pragma once

#include <cerrno>

#include "host/posix/posix_signals.h"

namespace kelpix::host {

// Far more than signals that only interrupt ever bring to one call in a row
// (they come a few times a second at most), and still no more than a few
// milliseconds of a file system that fails every call.
inline constexpr int kMostInterruptedTries = 1000;

// The tries of one call: each failure with EINTR is tried again up to the
// bound; after that the error is EIO, the device fault it is.
class InterruptedTries {
 public:
  // Whether to try again after the call failed with `error`: only EINTR
  // while no interruption of the run is pending (one that is ends the call).
  bool try_again(int& error) { return !interruption_pending() && again(error); }
  // The same whether an interruption is pending or not, for a caller that
  // waits before each try no longer than the end of the run may.
  bool try_again_within_the_end(int& error) { return again(error); }

 private:
  bool again(int& error) {
    if (error != EINTR) return false;
    if (++tries_ < kMostInterruptedTries) return true;
    error = EIO;
    return false;
  }

  int tries_ = 0;
};

}  // namespace kelpix::host
