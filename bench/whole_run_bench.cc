// The whole program on a big generated log, against the reference
// extraction in mawk, in the same run:
//
//   whole_run_bench [BYTES] [DIRECTORY]      (1 GiB in /tmp/kxbench by default)
//
// It generates the log once (with generate_log from its own directory), runs
// mawk, then kelpix with standard output on /dev/null, on a pseudo-terminal
// whose other end is read as fast as it comes, and on a regular file; checks
// that every output file equals mawk's byte for byte; measures the floor that
// unbuffered redirected output sets on a regular file (one write per item
// shown); and prints the throughput, the ratios and the peak memory of
// each run against the goals.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Measured {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

struct Child {
  std::vector<std::string> arguments;
  fs::path directory;
  int output = -1;                       // standard output; -1: /dev/null
  std::vector<std::string> environment;  // NAME=value
};

Measured run_child(const Child& child) {
  std::vector<char*> argv;
  std::vector<std::string> arguments = child.arguments;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& setting : child.environment) putenv(const_cast<char*>(setting.c_str()));
    const int null_device = open("/dev/null", O_RDWR);
    dup2(null_device, 0);
    dup2(child.output >= 0 ? child.output : null_device, 1);
    if (child.output >= 0) setsid();  // a terminal of its own when it is given one
    if (child.output >= 0 && isatty(child.output)) ioctl(1, TIOCSCTTY, 0);
    if (chdir(child.directory.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measured measured;
  measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  measured.peak_kib = usage.ru_maxrss;
  measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return measured;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::ifstream one(a, std::ios::binary);
  std::ifstream two(b, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  for (;;) {
    one.read(x.data(), static_cast<std::streamsize>(x.size()));
    two.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (one.gcount() != two.gcount()) return false;
    if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(one.gcount())) != 0) return false;
    if (one.gcount() == 0) return true;
  }
}

// What a run of kelpix leaves: the output file compared with mawk's.
struct KelpixRun {
  const char* name;
  Measured measured;
  bool identical = false;
};

KelpixRun run_kelpix(const char* name, const fs::path& directory, int output) {
  fs::remove(directory / "posts.txt");
  KelpixRun run{name, run_child({{KELPIX_BINARY, "kelpix.cfg"}, directory, output, {}}), false};
  run.identical = same_file(directory / "posts.txt", directory / "reference.txt");
  return run;
}

// A pseudo-terminal whose master is drained by a reader thread, which also
// answers the program's cursor-position request.
KelpixRun run_on_terminal(const fs::path& directory) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {"pty", {}, false};
  std::atomic<bool> done = false;
  std::atomic<long long> drained = 0;
  std::thread reader([&] {
    std::vector<char> bytes(1 << 16);
    while (!done) {
      const ssize_t got = read(master, bytes.data(), bytes.size());
      if (got <= 0) break;
      drained += got;
      if (std::string_view(bytes.data(), static_cast<std::size_t>(got)).find("\x1b[6n") !=
          std::string_view::npos) {
        [[maybe_unused]] const ssize_t sent = write(master, "\x1b[1;1R", 6);
      }
    }
  });
  KelpixRun run = run_kelpix("pty", directory, slave);
  close(slave);
  done = true;
  reader.join();
  close(master);
  std::printf("  (the terminal got %.1f MB)\n", static_cast<double>(drained) / 1e6);
  return run;
}

// One write per item of redirected output (a progress display, and the text
// and the number of every post report), of the size of a line number, to a
// regular file: what unbuffered redirected output cannot go below.
double floor_seconds(const fs::path& file, long long writes) {
  const int descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = Clock::now();
  for (long long i = 0; i < writes; ++i) {
    [[maybe_unused]] const ssize_t written = write(descriptor, "1234567", 7);
  }
  close(descriptor);
  fs::remove(file);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
  const long long bytes = argc > 1 ? std::atoll(argv[1]) : 1LL << 30;
  const fs::path directory = argc > 2 ? argv[2] : "/tmp/kxbench";
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  const fs::path awk_script = fs::path(__FILE__).parent_path() / "reference_extract.awk";
  fs::create_directories(directory);
  const fs::path log = directory / "activity.log";
  if (!fs::exists(log) || static_cast<long long>(fs::file_size(log)) < bytes ||
      static_cast<long long>(fs::file_size(log)) > bytes + 4096) {
    std::printf("generating %lld bytes into %s\n", bytes, log.c_str());
    const Measured made =
        run_child({{(here / "generate_log").string(), std::to_string(bytes), log.string()},
                   directory,
                   -1,
                   {}});
    if (made.status != 0) return 1;
  }
  {
    std::ofstream config(directory / "kelpix.cfg", std::ios::binary);
    config << "activity.log\r\nposts.txt\r\n";
  }
  const double megabytes = static_cast<double>(fs::file_size(log)) / 1e6;

  // The reference, with the counts it writes to standard error.
  const int reference =
      open((directory / "reference.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string counts_file = (directory / "counts.txt").string();
  const Measured mawk = run_child(
      {{"sh", "-c",
        "exec mawk -f '" + awk_script.string() + "' activity.log 2> '" + counts_file + "'"},
       directory,
       reference,
       {"LC_ALL=C"}});
  close(reference);
  long long outer_steps = 0;
  long long posts = 0;
  std::ifstream(counts_file) >> outer_steps >> posts;

  const KelpixRun null_run = run_kelpix("/dev/null", directory, -1);
  const KelpixRun pty_run = run_on_terminal(directory);
  const int screen = open((directory / "screen.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const KelpixRun file_run = run_kelpix("file", directory, screen);
  close(screen);
  const long long items = outer_steps + 2 * posts;
  const double floor = floor_seconds(directory / "floor.out", items);

  std::printf("\nlog: %.0f MB, %lld progress displays, %lld posts\n", megabytes, outer_steps,
              posts);
  std::printf("%-22s %8s %9s %8s %10s %s\n", "run", "seconds", "MB/s", "x mawk", "peak MiB",
              "output");
  std::printf("%-22s %8.2f %9.1f %8.2f %10.1f reference\n", "mawk", mawk.seconds,
              megabytes / mawk.seconds, 1.0, mawk.peak_kib / 1024.0);
  long peak = 0;
  for (const KelpixRun& run : {null_run, pty_run, file_run}) {
    std::printf("%-22s %8.2f %9.1f %8.2f %10.1f %s (status %d)\n",
                (std::string("kelpix > ") + run.name).c_str(), run.measured.seconds,
                megabytes / run.measured.seconds, mawk.seconds / run.measured.seconds,
                run.measured.peak_kib / 1024.0, run.identical ? "identical" : "DIFFERENT",
                run.measured.status);
    peak = std::max(peak, run.measured.peak_kib);
  }
  std::printf("%-22s %8.2f   (%lld writes of 7 bytes: one per item shown)\n", "floor, regular file",
              floor, items);

  const double null_ratio = mawk.seconds / null_run.measured.seconds;
  const double pty_ratio = mawk.seconds / pty_run.measured.seconds;
  const double file_bound = 1.2 * (floor + null_run.measured.seconds);
  std::printf("\ngoals:\n");
  std::printf("  /dev/null at least 4x mawk:        %.2fx  %s\n", null_ratio,
              verdict(null_ratio >= 4));
  std::printf("  pseudo-terminal at least 3x mawk:  %.2fx  %s\n", pty_ratio,
              verdict(pty_ratio >= 3));
  std::printf("  regular file at most 1.2 x (floor + /dev/null) = %.2f s: %.2f s  %s\n", file_bound,
              file_run.measured.seconds, verdict(file_run.measured.seconds <= file_bound));
  std::printf("  peak memory under 40 MB:           %.1f MiB  %s\n", peak / 1024.0,
              verdict(peak < 40 * 1024));
  const bool all_identical = null_run.identical && pty_run.identical && file_run.identical;
  std::printf("  output files identical to mawk's:  %s\n", all_identical ? "yes" : "NO");
  return all_identical ? 0 : 1;
}
