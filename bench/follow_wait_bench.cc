// The wait of a followed log on this system, in a folder of /tmp: the time
// from an append to the wait's wake, over many appends (median and worst),
// and the CPU time that a quiet log's wait costs, notified and looking
// every second.
//
//   follow_wait_bench [APPENDS [QUIET_SECONDS]]     (1000 and 60 unless given)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/posix/posix_log_watch.h"
#include "host/posix/posix_signals.h"
#include "host/posix_followed_log.h"

namespace {

namespace fs = std::filesystem;
using kelpix::host::PosixLogWatch;
using Clock = std::chrono::steady_clock;

class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = "/tmp/kelpix_follow_bench_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::exit(2);
    path_ = pattern;
  }
  ~BenchFolder() { fs::remove_all(path_); }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One append at a time, after a pause of up to 2 ms, so that the wait is
// caught asleep, just woken, or looking.
void append_to_wake(const fs::path& log, int appends) {
  const int writer = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  kelpix::testing::OpenLog followed(log.string());
  PosixLogWatch watch(log.string());
  std::mutex mutex;
  std::condition_variable woken;
  int wakes_seen = 0;
  Clock::time_point woke_at;
  std::atomic<bool> done{false};

  std::thread waiter([&] {
    while (!done) {
      const kelpix::io::LogChange change = kelpix::io::wait_for_change(followed.followed(), watch);
      const Clock::time_point now = Clock::now();
      if (change != kelpix::io::LogChange::kGrown) break;
      std::uint64_t length = 0;
      followed.followed().calls.length(length);
      followed.read_length = length;
      std::lock_guard lock(mutex);
      woke_at = now;
      ++wakes_seen;
      woken.notify_one();
    }
  });

  std::mt19937 random(21);
  std::vector<double> microseconds;
  const std::string line = "2027-01-03 12:00:00 post line of a session\n";
  for (int append = 0; append < appends; ++append) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    std::unique_lock lock(mutex);
    const int before = wakes_seen;
    const Clock::time_point written_at = Clock::now();
    if (::write(writer, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
    woken.wait(lock, [&] { return wakes_seen > before; });
    microseconds.push_back(std::chrono::duration<double, std::micro>(woke_at - written_at).count());
  }
  done = true;
  ::write(writer, "\n", 1);  // wakes the waiter to see that it is done
  waiter.join();
  ::close(writer);

  std::sort(microseconds.begin(), microseconds.end());
  if (microseconds.empty()) return;
  std::printf("append to wake, %zu appends: median %.1f us, 99th %.1f us, worst %.1f us\n",
              microseconds.size(), microseconds[microseconds.size() / 2],
              microseconds[microseconds.size() * 99 / 100], microseconds.back());
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A child waits at a quiet log's end until it is sent SIGTERM; it tells the
// CPU time of the wait alone and how often it woke.
void quiet_wait(const fs::path& log, int seconds, PosixLogWatch::Notifications notifications,
                const char* what) {
  int answer[2];
  if (::pipe(answer) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    kelpix::host::catch_interruption_signals();
    kelpix::testing::OpenLog followed(log.string());
    PosixLogWatch watch(log.string(), notifications);
    int wakes = 0;
    const double before = cpu_seconds();
    kelpix::io::wait_for_change(followed.followed(), watch,
                                {{}, [&](kelpix::io::Wake) { ++wakes; }});
    const double cpu = cpu_seconds() - before;
    const std::string text = std::to_string(cpu * 1000.0) + " " + std::to_string(wakes);
    ::write(answer[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  ::kill(child, SIGTERM);
  char text[64] = {};
  const ssize_t got = ::read(answer[0], text, sizeof text - 1);
  ::waitpid(child, nullptr, 0);
  ::close(answer[0]);
  double milliseconds = 0;
  int wakes = 0;
  if (got <= 0 || std::sscanf(text, "%lf %d", &milliseconds, &wakes) != 2) return;
  std::printf("quiet log, %s, %d s: %.3f ms of CPU (%.3f ms a minute), %d wakes\n", what, seconds,
              milliseconds, milliseconds * 60.0 / seconds, wakes);
}

}  // namespace

int main(int argc, char** argv) {
  const int appends = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int quiet_seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  BenchFolder folder;
  const fs::path log = folder.path() / "app.log";
  {
    std::FILE* made = std::fopen(log.c_str(), "w");
    if (made) std::fclose(made);
  }
  append_to_wake(log, appends);
  quiet_wait(log, quiet_seconds, PosixLogWatch::Notifications::kAsTheSystemGives, "notified");
  quiet_wait(log, quiet_seconds, PosixLogWatch::Notifications::kRefused, "looking every second");
  return 0;
}
