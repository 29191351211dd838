// The checks made before the main routine runs: the host's version and the
// memory the run needs.
#pragma once

#include <optional>

#include "host/process.h"
#include "host/terminal.h"
#include "runtime/exit_status.h"

namespace kelpix::runtime {

// Nothing when the main routine may run (the interruption signals are then
// caught already); otherwise the exit status, after the
// check's own message has been written to standard output (`output`):
//   version below 2.0:   no message, status 0;
//   version below 2.10:  CR LF "Requires DOS 2.10 or later" CR LF, status 0;
//   no string space:     CR LF "Out of memory", status 2 (the run cannot
//                        finish);
//   no stack:            CR LF "run-time error R6000" CR LF "- stack overflow"
//                        CR LF, status 255.
std::optional<int> check_start(host::Process& process, host::Terminal& output);

}  // namespace kelpix::runtime
