// The seam between the engine and the system: the calls that the engine
// makes on one open regular file. A host's adapter makes each one system
// call (or a few, retried as the system asks); a test's adapter can fail
// any of them. The calls of one file may come from the run's thread and
// from a worker, never two of the same file at once except read_at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/disk_status.h"

namespace kelpix::io {

using host::DiskStatus;

class FileCalls {
 public:
  virtual ~FileCalls() = default;

  // Up to into.size() bytes at `offset`; `got` is 0 at the end.
  virtual DiskStatus read_at(std::uint64_t offset, std::span<char> into, std::size_t& got) = 0;
  // Every byte at `offset`, or a failure (kDiskFull when fewer were stored).
  virtual DiskStatus write_at(std::uint64_t offset, std::span<const char> bytes) = 0;
  // The file's length now.
  virtual DiskStatus length(std::uint64_t& length) = 0;
  // The file ends at `length` again; a failure leaves nothing to do.
  virtual void cut_at(std::uint64_t length) = 0;
  // Everything written reaches the disk itself, not only the system's cache.
  virtual DiskStatus write_to_the_disk() = 0;
};

}  // namespace kelpix::io
