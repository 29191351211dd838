// The seam between the engine and the system: the calls that the engine
// makes on one open regular file. A host's adapter makes each one system
// call (or a few, retried as the system asks); a test's adapter can fail
// any of them. The calls of one file may come from the run's thread and
// from a worker, never two of the same file at once except read_at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "host/disk.h"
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
  // One try for the run's lock on the file, which holds off every other
  // run that asks for it, without waiting: `held_elsewhere` while another
  // holds it. Ok alone when the run holds it now, and also when the file
  // system keeps no locks, as such a file is written unlocked.
  virtual DiskStatus try_lock(bool& held_elsewhere) = 0;
  // Which file this is, whatever name it was opened by; none when the
  // system does not say.
  virtual std::optional<host::FileIdentity> identity() = 0;
};

// The calls that a disk makes on its system as a whole, beside those of its
// open files: open a file, and say which file a path names. What a name
// is and how to open it the disk decides; `System` gives the system's own
// types, which the seam passes on as they are: `Path`, a file's name as the
// system takes it; `OpenFlags`, how it is opened; `Handle`, the open file;
// `Error`, the system's error code (0 for none).
template <class System>
class SystemCalls {
 public:
  using Path = typename System::Path;
  using OpenFlags = typename System::OpenFlags;
  using Handle = typename System::Handle;
  using Error = typename System::Error;

  virtual ~SystemCalls() = default;

  // The file at `path` opened as `flags` say, in `opened`: 0, or the
  // system's error code.
  virtual Error open(const Path& path, const OpenFlags& flags, Handle& opened) = 0;
  // Which file `path` names now; none when it names none, or the system
  // does not say.
  virtual std::optional<host::FileIdentity> identity(const Path& path) = 0;
};

}  // namespace kelpix::io
