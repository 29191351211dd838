#include "host/posix/posix_write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/posix/posix_disk_retries.h"
#include "host/posix/posix_signals.h"

namespace kelpix::host {

std::optional<WriteFailure> write_all(int descriptor, std::span<const char> bytes,
                                      std::optional<std::uint64_t> offset,
                                      const std::atomic<bool>* cut_short) {
  std::size_t written = 0;
  InterruptedTries tries;
  while (written < bytes.size()) {
    if (cut_short != nullptr && cut_short->load(std::memory_order_acquire)) {
      return WriteFailure{EINTR};
    }
    // Without an interruption pending the write itself waits: an
    // interruption then ends it (a write costs no extra call per item).
    // Once one is pending, the end of the run waits no longer than it may.
    if (interruption_pending() && !wait_until_ready(descriptor, POLLOUT)) {
      return WriteFailure{EINTR};
    }
    const char* from = bytes.data() + written;
    const std::size_t left = bytes.size() - written;
    const ssize_t count =
        offset ? ::pwrite(descriptor, from, left, static_cast<off_t>(*offset + written))
               : ::write(descriptor, from, left);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    // A write that a signal interrupted is tried again; when the signal was
    // an interruption, the wait above gives it what is left of the end's
    // grace, so an item already on its way is not lost to a reader that
    // keeps reading.
    if (count == 0) return WriteFailure{0};
    int error = errno;
    if (tries.try_again_within_the_end(error)) continue;
    return WriteFailure{error};
  }
  return std::nullopt;
}

}  // namespace kelpix::host
