// A disk that fails on purpose, for the tests that run the real program:
// loaded with LD_PRELOAD, it makes some system calls on one file fail, the
// way a dying disk or a misbehaving file system does, and passes every other
// call through. It is set up by the environment:
//   KELPIX_FAIL_PATH   the file, as /proc/self/fd names it (an absolute path)
//   KELPIX_FAIL_CALLS  the calls that fail, separated by commas: read,
//                      pread, write, pwrite, fsync, fdatasync
//   KELPIX_FAIL_ERROR  the error they fail with: EIO, EINTR or ENOSPC; or
//                      STALL: they never return, as on a disk that stopped
//                      answering (signals still reach the process)
//   KELPIX_FAIL_WHEN   a file: the calls fail only once it exists, so that
//                      a run may get going first
// Nothing is set up: nothing fails.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Whether `call` is one of those named in KELPIX_FAIL_CALLS.
bool named(std::string_view call) {
  const char* calls = std::getenv("KELPIX_FAIL_CALLS");
  if (calls == nullptr) return false;
  std::string_view rest = calls;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (rest.substr(0, comma) == call) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

// The call fails as set up: the error it fails with, or, for a stall, never
// a return at all.
int fail_as_set_up() {
  const char* error = std::getenv("KELPIX_FAIL_ERROR");
  const std::string_view name = error == nullptr ? "EIO" : error;
  if (name == "STALL") {
    for (;;) ::pause();
  }
  if (name == "EINTR") return EINTR;
  if (name == "ENOSPC") return ENOSPC;
  return EIO;
}

// Whether `call` on `descriptor` is to fail: the descriptor is open on the
// file, and the call is one of those named.
bool fails(int descriptor, std::string_view call) {
  const char* path = std::getenv("KELPIX_FAIL_PATH");
  if (path == nullptr || !named(call)) return false;
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  const char* when = std::getenv("KELPIX_FAIL_WHEN");
  const int saved = errno;
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  const bool now = when == nullptr || ::access(when, F_OK) == 0;
  errno = saved;
  if (length < 0 || !now) return false;
  return std::string_view(target, static_cast<std::size_t>(length)) == path;
}

// The system's own function of that name.
template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t read(int descriptor, void* into, size_t size) {
  static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  if (fails(descriptor, "read")) return errno = fail_as_set_up(), -1;
  return real(descriptor, into, size);
}

ssize_t write(int descriptor, const void* bytes, size_t size) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (fails(descriptor, "write")) return errno = fail_as_set_up(), -1;
  return real(descriptor, bytes, size);
}

ssize_t pread(int descriptor, void* into, size_t size, off_t offset) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (fails(descriptor, "pread")) return errno = fail_as_set_up(), -1;
  return real(descriptor, into, size, offset);
}

ssize_t pread64(int descriptor, void* into, size_t size, off64_t offset) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  if (fails(descriptor, "pread")) return errno = fail_as_set_up(), -1;
  return real(descriptor, into, size, offset);
}

ssize_t pwrite(int descriptor, const void* bytes, size_t size, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (fails(descriptor, "pwrite")) return errno = fail_as_set_up(), -1;
  return real(descriptor, bytes, size, offset);
}

ssize_t pwrite64(int descriptor, const void* bytes, size_t size, off64_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  if (fails(descriptor, "pwrite")) return errno = fail_as_set_up(), -1;
  return real(descriptor, bytes, size, offset);
}

int fsync(int descriptor) {
  static const auto real = next<int (*)(int)>("fsync");
  if (fails(descriptor, "fsync")) return errno = fail_as_set_up(), -1;
  return real(descriptor);
}

int fdatasync(int descriptor) {
  static const auto real = next<int (*)(int)>("fdatasync");
  if (fails(descriptor, "fdatasync")) return errno = fail_as_set_up(), -1;
  return real(descriptor);
}

}  // extern "C"
