#include "host/posix_temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kelpix::host {
namespace {

// A file system without O_TMPFILE gets a named file that is unlinked at once.
int create_unlinked(const std::string& directory) {
  std::string pattern = directory + "/kelpix-XXXXXX";
  const int descriptor = mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor >= 0) unlink(pattern.c_str());
  return descriptor;
}

// $TMPDIR when it is set, and /tmp when that does not take the file.
std::vector<std::string> temporary_directories() {
  std::vector<std::string> directories;
  const char* directory = std::getenv("TMPDIR");
  if (directory != nullptr && *directory != '\0') directories.emplace_back(directory);
  directories.emplace_back("/tmp");
  return directories;
}

int create_in(const std::string& directory) {
  const int descriptor = open(directory.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  return descriptor >= 0 ? descriptor : create_unlinked(directory);
}

}  // namespace

int open_temporary_descriptor() {
  int descriptor = -1;
  for (const std::string& directory : temporary_directories()) {
    descriptor = create_in(directory);
    if (descriptor >= 0) break;
  }
  return descriptor;
}

}  // namespace kelpix::host
