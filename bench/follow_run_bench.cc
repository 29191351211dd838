// A followed run of the real program, as a service runs it:
//
//   follow_run_bench [SESSIONS] [QUIET-SECONDS] [POSTS] [DIRECTORY]
//       (1000 sessions, a quiet minute, 1,000,000 posts, in /tmp/kxfollow)
//
// It starts `kelpix --resume --follow --quiet` on an empty log, then writes
// SESSIONS sessions one at a time, a line per write, and times each from the
// write of its last line to the output file holding its post: the median
// and the worst. Then the log stays quiet for QUIET-SECONDS and the run's
// CPU time meanwhile is read. Last, the run's resident memory after the
// first 1000 posts, then as POSTS posts in all are written in large pieces
// (after the first thousand of those, and at every tenfold).
// It prints the figures beside the goals.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string session_lines(long number) {
  const std::string user = "user" + std::to_string(number);
  return "idle " + user + "\r\n" + user + " ON-LINE\r\n" + user + " POSTED\r\n" + user +
         " says hello\r\n" + user + " OFF-LINE\r\n";
}

// The post a session makes: its four lines from ON-LINE, and two blank lines.
std::uintmax_t post_size(long number) {
  const std::string user = "user" + std::to_string(number);
  return (user + " ON-LINE\r\n" + user + " POSTED\r\n" + user + " says hello\r\n" + user +
          " OFF-LINE\r\n \r\n \r\n")
      .size();
}

std::uintmax_t size_of(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uintmax_t>(status.st_size) : 0;
}

// Waits for the output to reach `size`; false after a minute (the run is
// stuck: the figures would mean nothing).
bool wait_for_size(const fs::path& output, std::uintmax_t size) {
  const auto give_up = Clock::now() + 60s;
  while (size_of(output) < size) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(50us);
  }
  return true;
}

// The process's CPU time so far, in milliseconds: the run time of each of
// its threads as the scheduler counts it, in nanoseconds (the user and
// system times of /proc/PID/stat come in ticks of 10 ms, too coarse for a
// quiet minute).
double cpu_ms(pid_t pid) {
  double nanoseconds = 0;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double on_cpu = 0;
    if (schedstat >> on_cpu) nanoseconds += on_cpu;
  }
  return nanoseconds / 1e6;
}

long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const long sessions = argc > 1 ? std::atol(argv[1]) : 1000;
  const long quiet_seconds = argc > 2 ? std::atol(argv[2]) : 60;
  const long posts = argc > 3 ? std::atol(argv[3]) : 1'000'000;
  const fs::path directory = argc > 4 ? argv[4] : "/tmp/kxfollow";
  fs::remove_all(directory);
  fs::create_directories(directory);
  std::ofstream(directory / "cfg.txt", std::ios::binary) << "log.txt\r\nposts.txt\r\n";
  std::ofstream(directory / "log.txt", std::ios::binary).flush();
  const fs::path output = directory / "posts.txt";

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    ::execl(KELPIX_BINARY, KELPIX_BINARY, "--resume", "--follow", "--quiet", "--host-names",
            "cfg.txt", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const int log = ::open((directory / "log.txt").c_str(), O_WRONLY | O_APPEND);
  std::this_thread::sleep_for(200ms);

  std::vector<double> latencies;
  std::uintmax_t expected = 0;
  long written = 0;
  for (; written < sessions; ++written) {
    const std::string lines = session_lines(written);
    std::size_t start = 0;
    Clock::time_point last_line;
    while (start < lines.size()) {
      const std::size_t end = lines.find('\n', start) + 1;
      last_line = Clock::now();
      if (::write(log, lines.data() + start, end - start) < 0) return 1;
      start = end;
    }
    expected += post_size(written);
    if (!wait_for_size(output, expected)) {
      std::fprintf(stderr, "session %ld: no post after a minute\n", written);
      return 1;
    }
    latencies.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - last_line).count());
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("latency over %ld sessions: median %.2f ms, worst %.2f ms (goals 50, 250)\n",
              sessions, latencies[latencies.size() / 2], latencies.back());

  const double cpu_before = cpu_ms(pid);
  std::this_thread::sleep_for(std::chrono::seconds(quiet_seconds));
  const double quiet_cpu = cpu_ms(pid) - cpu_before;
  std::printf("quiet %ld s: %.1f ms CPU (%.2f ms per minute; goal < 10)\n", quiet_seconds,
              quiet_cpu, quiet_seconds > 0 ? quiet_cpu * 60.0 / quiet_seconds : 0.0);

  // To 1000 posts, then to POSTS, in pieces of a thousand sessions.
  const auto write_to = [&](long until) {
    while (written < until) {
      std::string piece;
      for (long n = 0; n < 1000 && written < until; ++n, ++written) {
        piece += session_lines(written);
        expected += post_size(written);
      }
      if (::write(log, piece.data(), piece.size()) < 0) return false;
    }
    return wait_for_size(output, expected);
  };
  if (!write_to(std::max(1000L, written))) return 1;
  const long at_thousand = resident_kib(pid);
  std::printf("resident: %ld KiB after %ld posts\n", at_thousand, written);
  // Once the log comes in large pieces, the read blocks are used whole:
  // after the first thousand so written, and at every tenfold after it.
  long settled = -1;
  for (long until = written + 1000; written < posts; until = std::min(posts, until * 10)) {
    if (!write_to(until)) return 1;
    const long resident = resident_kib(pid);
    if (settled < 0) settled = resident;
    std::printf(
        "resident: %ld KiB after %ld posts (%+ld KiB since %ld posts; %+ld KiB since the "
        "first thousand in pieces)\n",
        resident, written, resident - at_thousand, std::max(1000L, sessions), resident - settled);
  }
  std::printf("goal: within 1024 KiB from a thousand posts to a million\n");
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::printf("ended: status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  ::close(log);
  fs::remove_all(directory);
  return 0;
}
