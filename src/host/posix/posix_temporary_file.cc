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

int open_unnamed_file(const std::string& directory, io::SystemCalls<PosixSystem>& calls) {
  int descriptor = -1;
  const int error =
      calls.open(directory, {O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600}, descriptor);
  if (error == 0) return descriptor;
  // Only a folder that exists but cannot make an unnamed file is given the
  // named way.
  errno = error;
  if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) return -1;
  return open_unlinked(directory);
}

}  // namespace kelpix::host
