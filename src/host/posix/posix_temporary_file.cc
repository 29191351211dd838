#include "host/posix/posix_temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kelpix::host {
namespace {

// A file system without O_TMPFILE gets a named file that is unlinked at once.
int open_unlinked(const std::string& directory) {
  std::string pattern = directory + "/kelpix-XXXXXX";
  const int descriptor = mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor >= 0) unlink(pattern.c_str());
  return descriptor;
}

}  // namespace

int open_unnamed_file(const std::string& directory) {
  int descriptor;
  do {
    descriptor = open(directory.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor >= 0) return descriptor;
  // Only a folder that exists but cannot make an unnamed file is given the
  // named way.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  return open_unlinked(directory);
}

}  // namespace kelpix::host
