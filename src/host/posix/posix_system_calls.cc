/*
 * Wraps open(2) and stat(2) so callers need not read errno: an open returns 0 or the error, a
 * failed stat an empty optional.
 */
#include "host/posix/posix_system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "host/posix/posix_disk_retries.h"

namespace kelpix::host {

int PosixSystemCalls::open(const std::string& path, const PosixSystem::OpenFlags& flags,
                           int& opened) {
  InterruptedTries tries;
  for (;;) {
    opened = ::open(path.c_str(), flags.flags, static_cast<mode_t>(flags.permissions));
    if (opened >= 0) return 0;
    int error = errno;
    if (!tries.try_again(error)) return error;
  }
}

std::optional<FileIdentity> PosixSystemCalls::identity(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link and its target give one identity.
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return identity_of(status);
}

// Inode numbers repeat across devices, so only the pair tells files apart.
FileIdentity identity_of(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace kelpix::host
