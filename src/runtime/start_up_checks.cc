#include "runtime/start_up_checks.h"

namespace kelpix::runtime {

std::optional<int> check_start(host::Process& process, host::Terminal& output) {
  const host::HostVersion version = process.version();
  if (version.major < 2) return 0;
  if (version.major == 2 && version.minor < 10) {
    output.write_output("\r\nRequires DOS 2.10 or later\r\n");
    return 0;
  }
  switch (process.check_memory()) {
    case host::MemoryCheck::kEnough:
      // From here on the caller may change the terminal: an interruption must
      // already end the run through its end actions.
      process.catch_interruptions();
      return std::nullopt;
    case host::MemoryCheck::kNoRoomForStringSpace:
      output.write_output("\r\nOut of memory");
      return kRunNotFinished;
    case host::MemoryCheck::kNoRoomForStack:
      output.write_output("\r\nrun-time error R6000\r\n- stack overflow\r\n");
      return kStackOverflowStatus;
  }
  return std::nullopt;
}

}  // namespace kelpix::runtime
