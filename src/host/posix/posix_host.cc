// The host of a run on a POSIX system.
#include <algorithm>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/posix/posix_disk.h"
#include "host/posix/posix_process.h"
#include "host/posix/posix_terminal.h"

namespace kelpix::host {

// Skips the program name: an argc of 3 passes on argv[1] and argv[2]. The min keeps the range
// empty, not reversed, when argc is 0.
std::unique_ptr<Process> open_process(int argc, const char* const* argv) {
  return std::make_unique<PosixProcess>(
      std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}

std::unique_ptr<Terminal> open_terminal() { return open_posix_terminal(); }

std::unique_ptr<Disk> open_disk() { return std::make_unique<PosixDisk>(); }

}  // namespace kelpix::host
