// Waiting on a child process that a test started: its output, and its end.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace kelpix::testing {

// Reads `fd` until `wanted` has arrived (or the descriptor ends, or 10 s
// pass); returns everything read, after `so_far`.
std::string read_until(int fd, std::string_view wanted, std::string so_far = {});

// Waits until the process sleeps in one system call and stays there: it
// waits for the system, not for itself. False when it ended first (or after
// twenty seconds, a safety net only).
bool wait_until_blocked(pid_t pid);

// The child's exit status, or -1 when it did not exit normally within 10 s
// (it is killed then).
int wait_for_exit(pid_t pid);

}  // namespace kelpix::testing
