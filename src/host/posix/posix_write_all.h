// Writing a whole buffer to a descriptor: the one rule every host file keeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace kelpix::host {

// What stopped a write before every byte was stored.
struct WriteFailure {
  // The host's error code; 0 when a write stored nothing without one, which
  // on a disk means that it is full.
  int error = 0;
};

// Writes every byte, at `offset` when one is given, else at the
// descriptor's position. A write interrupted by a signal is tried again
// unless an interruption is pending (then it fails with EINTR, as it does
// when the descriptor cannot take the bytes before the run must end) or
// `cut_short` has been set meanwhile (the same failure: whoever set it
// can wait no longer for the rest), up to the bound of
// host/posix/posix_disk_retries.h, past which it fails with EIO; a write that
// stores nothing, or fails, ends it.
std::optional<WriteFailure> write_all(int descriptor, std::span<const char> bytes,
                                      std::optional<std::uint64_t> offset = std::nullopt,
                                      const std::atomic<bool>* cut_short = nullptr);

}  // namespace kelpix::host
