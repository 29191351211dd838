// The run's lock on a file it writes: one run at a time writes to a file,
// and a second waits until the first lets go.
#pragma once

#include <functional>

#include "host/disk_status.h"
#include "io/file_calls.h"

namespace kelpix::io {

// What a wait for the lock is told by the disk that waits.
struct LockWait {
  // Whether an interruption of the run is pending: it ends the wait.
  std::function<bool()> interrupted;
  // Called once, as the wait begins: the disk says there that the run
  // waits, so that a run that seems to hang says why.
  std::function<void()> waiting;
};

// Takes the lock on the file of `calls`, waiting while another holds it.
// The lock is asked for without waiting, then again every 10 ms: a wait
// inside the system could miss an interruption that comes just before it
// begins. A pending interruption ends the wait with kSharingViolation.
host::DiskStatus take_lock(FileCalls& calls, const LockWait& wait);

}  // namespace kelpix::io
