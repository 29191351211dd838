// The terminal on a POSIX host: standard output, and the controlling
// terminal (/dev/tty) that is asked for the cursor position.
#pragma once

#include <functional>
#include <memory>

#include "host/terminal.h"

namespace kelpix::host {

// Places where a test may step into the terminal's work.
struct PosixTerminalHooks {
  // Runs in every hand-over to the writer's thread, on the run's thread,
  // once a stop would wait for that writer and before its job is started.
  std::function<void()> inside_hand_over;
};

std::unique_ptr<Terminal> open_posix_terminal(PosixTerminalHooks hooks = {});

}  // namespace kelpix::host
