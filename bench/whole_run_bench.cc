// The whole program on a big generated log, in every destination of its
// standard output, beside `cat log > /dev/null` and the reference extraction
// in mawk, in the same run:
//
//   whole_run_bench [BYTES] [DIRECTORY] [RUNS]   (1 GiB in /tmp/kxbench, best of 3)
//
// It generates the log once (with generate_log from its own directory), runs
// cat, then RUNS rounds of mawk and of kelpix with standard output on
// /dev/null, on a regular file, on a pipe into cat and on a pseudo-terminal
// whose other end is read as fast as it comes, keeping the quickest of each. Every output
// file must equal mawk's byte for byte, and the stream of the file and of
// the pipe must equal the stream of a run whose redirected output is written
// item by item (kelpix_unbatched). It prints for each destination the time,
// the ratio to the /dev/null run, the throughput and the peak memory, and
// checks them against the goals.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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
  int input = -1;                        // standard input; -1: /dev/null
};

pid_t start_child(const Child& child) {
  std::vector<char*> argv;
  std::vector<std::string> arguments = child.arguments;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& setting : child.environment) putenv(const_cast<char*>(setting.c_str()));
    const int null_device = open("/dev/null", O_RDWR);
    dup2(child.input >= 0 ? child.input : null_device, 0);
    dup2(child.output >= 0 ? child.output : null_device, 1);
    if (child.output >= 0 && isatty(child.output)) {
      setsid();  // a terminal of its own when it is given one
      ioctl(1, TIOCSCTTY, 0);
    }
    if (chdir(child.directory.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

Measured wait_child(pid_t pid, Clock::time_point start) {
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measured measured;
  measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  measured.peak_kib = usage.ru_maxrss;
  measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return measured;
}

Measured run_child(const Child& child) {
  // What earlier runs wrote (hundreds of megabytes of posts) goes to the
  // disk first, so no run pays for the write-back of another.
  ::sync();
  const auto start = Clock::now();
  return wait_child(start_child(child), start);
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::ifstream one(a, std::ios::binary);
  std::ifstream two(b, std::ios::binary);
  if (!one || !two) return false;
  std::vector<char> x(1 << 20), y(1 << 20);
  for (;;) {
    one.read(x.data(), static_cast<std::streamsize>(x.size()));
    two.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (one.gcount() != two.gcount()) return false;
    if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(one.gcount())) != 0) return false;
    if (one.gcount() == 0) return true;
  }
}

int create_file(const fs::path& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// A run of kelpix to a destination; the output file is compared with mawk's.
struct KelpixRun {
  std::string name;
  Measured measured;
  bool identical = false;
  std::string stream_check = "-";
};

// Runs kelpix with standard output on `output` (-1: /dev/null), the output
// file removed first and compared with the reference afterwards.
KelpixRun run_kelpix(const char* binary, const std::string& name, const fs::path& directory,
                     int output) {
  fs::remove(directory / "posts.txt");
  KelpixRun run{name, run_child({{binary, "kelpix.cfg"}, directory, output, {}}), false};
  run.identical = same_file(directory / "posts.txt", directory / "reference.txt");
  return run;
}

KelpixRun run_to_null(const fs::path& directory) {
  return run_kelpix(KELPIX_BINARY, "/dev/null", directory, -1);
}

KelpixRun run_to_file(const char* binary, const std::string& name, const fs::path& directory,
                      const fs::path& stream) {
  const int file = create_file(stream);
  KelpixRun run = run_kelpix(binary, name, directory, file);
  close(file);
  return run;
}

// Standard output on a pipe whose other end is `cat > stream`; the time is
// kelpix's, to its end.
KelpixRun run_to_pipe(const fs::path& directory, const fs::path& stream) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {"pipe | cat", {}, false};
  const int file = create_file(stream);
  const pid_t cat = start_child({{"cat"}, directory, file, {}, ends[0]});
  close(file);
  close(ends[0]);
  KelpixRun run = run_kelpix(KELPIX_BINARY, "pipe | cat", directory, ends[1]);
  close(ends[1]);
  wait_child(cat, Clock::now());
  return run;
}

// A pseudo-terminal whose master is drained by a reader thread, which also
// answers the program's cursor-position request.
KelpixRun run_on_terminal(const fs::path& directory, long long& drained_bytes) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {"pty", {}, false};
  std::atomic<long long> drained = 0;
  std::thread reader([&] {
    std::vector<char> bytes(1 << 16);
    for (;;) {
      const ssize_t got = read(master, bytes.data(), bytes.size());
      if (got <= 0) break;  // EIO once the last holder of the slave has gone
      drained += got;
      if (std::string_view(bytes.data(), static_cast<std::size_t>(got)).find("\x1b[6n") !=
          std::string_view::npos) {
        [[maybe_unused]] const ssize_t sent = write(master, "\x1b[1;1R", 6);
      }
    }
  });
  KelpixRun run = run_kelpix(KELPIX_BINARY, "pty", directory, slave);
  close(slave);
  reader.join();
  close(master);
  drained_bytes = drained;
  return run;
}

// The quickest of the runs of one kind so far; every one must have left
// the reference output, and the peak memory is the highest of them.
void keep_quicker(std::optional<KelpixRun>& best, KelpixRun next) {
  if (!best) {
    next.identical = next.identical && next.measured.status == 0;
    best = std::move(next);
    return;
  }
  const bool identical = best->identical && next.identical && next.measured.status == 0;
  const long peak = std::max(best->measured.peak_kib, next.measured.peak_kib);
  if (next.measured.seconds < best->measured.seconds) best = std::move(next);
  best->identical = identical;
  best->measured.peak_kib = peak;
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
  const long long bytes = argc > 1 ? std::atoll(argv[1]) : 1LL << 30;
  const fs::path directory = argc > 2 ? argv[2] : "/tmp/kxbench";
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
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

  Measured cat = run_child({{"cat", "activity.log"}, directory, -1, {}});
  for (int again = 1; again < runs; ++again) {
    const Measured next = run_child({{"cat", "activity.log"}, directory, -1, {}});
    if (next.seconds < cat.seconds) cat = next;
  }

  // The reference, with the counts it writes to standard error.
  const std::string counts_file = (directory / "counts.txt").string();
  const auto run_mawk = [&] {
    const int reference = create_file(directory / "reference.txt");
    const Measured measured = run_child(
        {{"sh", "-c",
          "exec mawk -f '" + awk_script.string() + "' activity.log 2> '" + counts_file + "'"},
         directory,
         reference,
         {"LC_ALL=C"}});
    close(reference);
    return measured;
  };
  Measured mawk = run_mawk();
  long long outer_steps = 0;
  long long posts = 0;
  std::ifstream(counts_file) >> outer_steps >> posts;

  // The stream as written item by item: what every batched stream must equal.
  const fs::path unbatched_stream = directory / "unbatched.out";
  KelpixRun unbatched =
      run_to_file(KELPIX_UNBATCHED_BINARY, "file, item by item", directory, unbatched_stream);

  const fs::path file_stream = directory / "file.out";
  const fs::path pipe_stream = directory / "pipe.out";
  long long terminal_bytes = 0;
  // Round by round, mawk and every destination once each, so a stretch in
  // which this machine runs slowly falls on all of them alike rather than
  // on one destination's runs. The destinations take turns to come first,
  // so that none of them always follows mawk.
  std::optional<KelpixRun> null_best;
  std::optional<KelpixRun> file_best;
  std::optional<KelpixRun> pipe_best;
  std::optional<KelpixRun> pty_best;
  // Each round's times too, for the ratios within a round.
  std::vector<double> mawk_times{mawk.seconds};
  std::array<std::vector<double>, 4> times;
  const auto keep = [&](std::optional<KelpixRun>& best, std::size_t index, KelpixRun next) {
    times[index].push_back(next.measured.seconds);
    keep_quicker(best, std::move(next));
  };
  for (int round = 0; round < runs; ++round) {
    if (round > 0) {
      const Measured again = run_mawk();
      mawk_times.push_back(again.seconds);
      if (again.seconds < mawk.seconds) mawk = again;
    }
    const std::array<std::function<void()>, 4> destinations = {
        [&] { keep(null_best, 0, run_to_null(directory)); },
        [&] { keep(file_best, 1, run_to_file(KELPIX_BINARY, "file", directory, file_stream)); },
        [&] { keep(pipe_best, 2, run_to_pipe(directory, pipe_stream)); },
        [&] { keep(pty_best, 3, run_on_terminal(directory, terminal_bytes)); }};
    for (std::size_t turn = 0; turn < destinations.size(); ++turn) {
      destinations[(turn + static_cast<std::size_t>(round)) % destinations.size()]();
    }
  }
  KelpixRun& null_run = *null_best;
  KelpixRun& file_run = *file_best;
  KelpixRun& pipe_run = *pipe_best;
  KelpixRun& pty_run = *pty_best;
  file_run.stream_check = same_file(file_stream, unbatched_stream) ? "same" : "DIFFERENT";
  pipe_run.stream_check = same_file(pipe_stream, unbatched_stream) ? "same" : "DIFFERENT";

  std::printf("\nlog: %.0f MB, %lld progress displays, %lld posts; best of %d runs\n", megabytes,
              outer_steps, posts, runs);
  std::printf("%-28s %8s %8s %8s %9s %9s  %-9s %s\n", "run", "seconds", "x null", "x mawk", "MB/s",
              "peak MiB", "posts", "stream");
  std::printf("%-28s %8.2f %8s %8.2f %9.1f %9.1f\n", "cat log > /dev/null", cat.seconds, "",
              mawk.seconds / cat.seconds, megabytes / cat.seconds, cat.peak_kib / 1024.0);
  std::printf("%-28s %8.2f %8s %8.2f %9.1f %9.1f  reference\n", "mawk", mawk.seconds, "", 1.0,
              megabytes / mawk.seconds, mawk.peak_kib / 1024.0);
  long peak = 0;
  bool all_identical = true;
  const double null_seconds = null_run.measured.seconds;
  for (const KelpixRun* run : {&null_run, &file_run, &pipe_run, &pty_run, &unbatched}) {
    std::printf("%-28s %8.2f %8.2f %8.2f %9.1f %9.1f  %-9s %s\n", ("kelpix > " + run->name).c_str(),
                run->measured.seconds, run->measured.seconds / null_seconds,
                mawk.seconds / run->measured.seconds, megabytes / run->measured.seconds,
                run->measured.peak_kib / 1024.0,
                run->identical && run->measured.status == 0 ? "identical" : "DIFFERENT",
                run->stream_check.c_str());
    peak = std::max(peak, run->measured.peak_kib);
    all_identical = all_identical && run->identical && run->measured.status == 0;
  }
  std::printf("(the terminal got %.1f MB)\n", static_cast<double>(terminal_bytes) / 1e6);
  // The same ratios taken within each round, where a slow stretch of this
  // machine falls on both runs of a ratio alike; the median of the rounds.
  const auto median_ratio = [&](const std::vector<double>& over, const std::vector<double>& under) {
    std::vector<double> ratios;
    for (std::size_t round = 0; round < over.size() && round < under.size(); ++round) {
      ratios.push_back(over[round] / under[round]);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
  };
  std::printf(
      "within a round (median of %d): mawk %.2fx /dev/null; file %.2fx, pipe %.2fx, "
      "pty %.2fx /dev/null\n",
      runs, median_ratio(mawk_times, times[0]), median_ratio(times[1], times[0]),
      median_ratio(times[2], times[0]), median_ratio(times[3], times[0]));

  const double null_ratio = mawk.seconds / null_seconds;
  const double file_ratio = file_run.measured.seconds / null_seconds;
  const double pipe_ratio = pipe_run.measured.seconds / null_seconds;
  const double pty_ratio = pty_run.measured.seconds / null_seconds;
  const bool streams_same = file_run.stream_check == "same" && pipe_run.stream_check == "same";
  std::printf("\ngoals:\n");
  std::printf("  /dev/null at least 10x mawk:           %.2fx  %s\n", null_ratio,
              verdict(null_ratio >= 10));
  std::printf("  regular file within 1.15x /dev/null:   %.2fx  %s\n", file_ratio,
              verdict(file_ratio <= 1.15));
  std::printf("  pipe within 1.15x /dev/null:           %.2fx  %s\n", pipe_ratio,
              verdict(pipe_ratio <= 1.15));
  std::printf("  pseudo-terminal within 1.5x /dev/null: %.2fx  %s\n", pty_ratio,
              verdict(pty_ratio <= 1.5));
  std::printf("  peak memory under 40 MB:               %.1f MiB  %s\n", peak / 1024.0,
              verdict(peak < 40 * 1024));
  std::printf("  output files identical to mawk's:      %s\n", all_identical ? "yes" : "NO");
  std::printf("  streams equal to the item-by-item one: %s\n", streams_same ? "yes" : "NO");
  return all_identical && streams_same ? 0 : 1;
}
