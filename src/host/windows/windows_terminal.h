// The console on Windows: standard output, and the console behind it when
// there is one, driven through virtual-terminal processing.
#pragma once

#include <memory>

#include "host/terminal.h"

namespace kelpix::host {

std::unique_ptr<Terminal> open_windows_terminal();

}  // namespace kelpix::host
