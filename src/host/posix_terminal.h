// The terminal on a POSIX host: standard output, and the controlling
// terminal (/dev/tty) that is asked for the cursor position.
#pragma once

#include <memory>

#include "host/terminal.h"

namespace kelpix::host {

std::unique_ptr<Terminal> open_posix_terminal();

}  // namespace kelpix::host
