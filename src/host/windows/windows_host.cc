// The host of a run on Windows.
#include "host/host.h"
#include "host/windows/windows_disk.h"
#include "host/windows/windows_process.h"
#include "host/windows/windows_terminal.h"

namespace kelpix::host {

// The command line is the system's own (GetCommandLineW), not argv.
std::unique_ptr<Process> open_process(int, const char* const*) {
  return std::make_unique<WindowsProcess>();
}

std::unique_ptr<Terminal> open_terminal() { return open_windows_terminal(); }

std::unique_ptr<Disk> open_disk() { return std::make_unique<WindowsDisk>(); }

}  // namespace kelpix::host
