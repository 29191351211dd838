#include "support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace kelpix::testing {

using namespace std::chrono_literals;

std::string read_until(int fd, std::string_view wanted, std::string so_far) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (so_far.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    so_far.append(buffer, static_cast<std::size_t>(got));
  }
  return so_far;
}

namespace {

// The system call a process sleeps in, as /proc tells it ("running" while
// it runs); empty once it has gone.
std::string system_call_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  file >> number;
  return number;
}

}  // namespace

bool wait_until_blocked(pid_t pid) {
  std::string last;
  int same = 0;
  for (int waited_ms = 0; waited_ms < 20000; waited_ms += 10) {
    const std::string now = system_call_of(pid);
    if (now.empty()) return false;
    same = now == last && now != "running" ? same + 1 : 0;
    // Longer in the same call than the run's own short waits (the cursor
    // query's) last: a wait for the system, not a pass.
    if (same == 30) return true;
    last = now;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

int wait_for_exit(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kelpix::testing
