// The POSIX system's calls on the system as a whole, at the engine's seam:
// an open(2) with the flags that the disk chooses, and the identity of a
// path.
#pragma once

#include <optional>
#include <string>

#include "host/disk.h"
#include "io/file_calls.h"

struct stat;

namespace kelpix::host {

// The POSIX system's own types at the engine's seam.
struct PosixSystem {
  using Path = std::string;
  struct OpenFlags {
    int flags = 0;             // open(2)'s
    unsigned permissions = 0;  // of a file that the open makes
  };
  using Handle = int;  // a descriptor
  using Error = int;   // an errno value
};

class PosixSystemCalls final : public io::SystemCalls<PosixSystem> {
 public:
  // Tried again when a signal other than an interruption interrupts it (a
  // FIFO's open waits for the other end).
  int open(const std::string& path, const PosixSystem::OpenFlags& flags, int& opened) override;
  std::optional<FileIdentity> identity(const std::string& path) override;
};

// The device and inode that `status` gives.
FileIdentity identity_of(const struct stat& status);

}  // namespace kelpix::host
