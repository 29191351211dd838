/*
 * Keeps scratch data in a file reached through a descriptor alone, so closing it frees the space.
 * Creation tries each candidate directory in turn, first for a file that never has a name, then
 * for one unlinked at once. Writing and reading share one file position, so a caller writes,
 * rewinds, then reads.
 */
#include "host/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/posix_write_all.h"

namespace kelpix::host {
namespace {

// A file system without O_TMPFILE gets a named file that is unlinked at once.
int create_unlinked(const std::string& directory) {
  std::string pattern = directory + "/kelpix-XXXXXX";
  // mkostemp fills in the six X in place, so the unlink below removes the name actually made.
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
  // O_EXCL beside O_TMPFILE keeps the file from being linked to a name later.
  const int descriptor = open(directory.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  return descriptor >= 0 ? descriptor : create_unlinked(directory);
}

}  // namespace

std::optional<TemporaryFile> TemporaryFile::create() {
  for (const std::string& directory : temporary_directories()) {
    const int descriptor = create_in(directory);
    if (descriptor >= 0) return TemporaryFile(descriptor);
  }
  return std::nullopt;
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  // Without this test a self-move would keep the number of a descriptor it had just closed.
  if (this != &other) {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

TemporaryFile::~TemporaryFile() {
  if (descriptor_ >= 0) close(descriptor_);
}

bool TemporaryFile::write(std::span<const char> bytes) {
  return !write_all(descriptor_, bytes).has_value();
}

bool TemporaryFile::read(std::span<char> into, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t count = ::read(descriptor_, into.data(), into.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    // A count below into.size() is still a success.
    got = static_cast<std::size_t>(count);
    return true;
  }
}

bool TemporaryFile::rewind() { return lseek(descriptor_, 0, SEEK_SET) == 0; }

// ftruncate leaves the position alone: after 100 bytes, without the rewind, the next write would
// start at 100, behind a gap of zeros.
bool TemporaryFile::clear() { return ftruncate(descriptor_, 0) == 0 && rewind(); }

}  // namespace kelpix::host
