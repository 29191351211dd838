/*
 * Loops over write, or pwrite when an offset is given, until every byte is taken or a call fails.
 */
#include "host/posix_write_all.h"

#include <unistd.h>

#include <cerrno>

namespace kelpix::host {

std::optional<WriteFailure> write_all(int descriptor, std::span<const char> bytes,
                                      std::optional<std::uint64_t> offset) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const char* from = bytes.data() + written;
    const std::size_t left = bytes.size() - written;
    // After 10 bytes at offset 100, the next pwrite starts at 110.
    const ssize_t count =
        offset ? ::pwrite(descriptor, from, left, static_cast<off_t>(*offset + written))
               : ::write(descriptor, from, left);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // A zero count sets no errno, so it is reported as 0 instead of retried forever.
    return WriteFailure{count == 0 ? 0 : errno};
  }
  return std::nullopt;
}

}  // namespace kelpix::host
