// A resumed run on a large log that grew by a little, beside a plain run on
// the new part alone:
//
//   resume_bench [OLD-BYTES] [NEW-BYTES] [DIRECTORY] [RUNS]
//       (1 GiB that grew by 50 MB, in /tmp/kxresume, best of 3)
//
// It generates one log of both sizes together (generate_log from its own
// directory) and cuts it at the line end nearest OLD-BYTES. The job's first
// run reads the old part (not timed); then the new part is appended, and
// each round restores the job's state and its output as that run left them
// and times the resumed run, beside a plain run on a log of the new part
// alone. Both outputs must hold the same posts past the first run's (the
// resumed run may find one more, a session the cut left open). It prints
// each time and peak memory, the ratio, and checks it against the goal.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kGoalRatio = 1.3;

struct Measured {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

Measured run(const std::vector<std::string>& arguments, const fs::path& directory) {
  ::sync();
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_device = ::open("/dev/null", O_RDWR);
    ::dup2(null_device, 0);
    ::dup2(null_device, 1);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Measured measured;
  measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  measured.peak_kib = usage.ru_maxrss;
  measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return measured;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

// Copies bytes [from, to) of `source` to the end of `target`.
void copy_range(const fs::path& source, const fs::path& target, std::uint64_t from,
                std::uint64_t to, bool append) {
  std::ifstream in(source, std::ios::binary);
  std::ofstream out(target, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  in.seekg(static_cast<std::streamoff>(from));
  std::vector<char> chunk(1 << 20);
  for (std::uint64_t left = to - from; left > 0;) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    in.read(chunk.data(), static_cast<std::streamsize>(size));
    out.write(chunk.data(), static_cast<std::streamsize>(size));
    left -= size;
  }
}

// The offset just past the first LF at or after `near`.
std::uint64_t line_end_after(const fs::path& log, std::uint64_t near) {
  std::ifstream in(log, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(near));
  std::uint64_t offset = near;
  for (char c; in.get(c);) {
    ++offset;
    if (c == '\n') break;
  }
  return offset;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t old_bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1ull << 30;
  const std::uint64_t new_bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 50'000'000;
  const fs::path directory = argc > 3 ? argv[3] : "/tmp/kxresume";
  const int runs = argc > 4 ? std::atoi(argv[4]) : 3;
  fs::create_directories(directory);
  const fs::path generator = fs::canonical("/proc/self/exe").parent_path() / "generate_log";
  const fs::path whole = directory / "whole.log";
  if (!fs::exists(whole) || fs::file_size(whole) < old_bytes + new_bytes) {
    const std::string command =
        generator.string() + " " + std::to_string(old_bytes + new_bytes) + " " + whole.string();
    if (std::system(command.c_str()) != 0) return 1;
  }
  const std::uint64_t cut = line_end_after(whole, old_bytes);
  const std::uint64_t end = fs::file_size(whole);

  // The job: its first run on the old part, then the new part appended.
  write_file(directory / "resumed.cfg", "log.txt\r\nresumed.txt\r\n");
  write_file(directory / "plain.cfg", "new.txt\r\nplain.txt\r\n");
  fs::remove(directory / "resumed.cfg.state");
  write_file(directory / "resumed.txt", "");
  copy_range(whole, directory / "log.txt", 0, cut, false);
  const Measured first = run({KELPIX_BINARY, "--resume", "resumed.cfg"}, directory);
  if (first.status != 0) {
    std::fprintf(stderr, "the first run ended with status %d\n", first.status);
    return 1;
  }
  copy_range(whole, directory / "log.txt", cut, end, true);
  copy_range(whole, directory / "new.txt", cut, end, false);
  const std::string state = read_file(directory / "resumed.cfg.state");
  const std::uint64_t output_before = fs::file_size(directory / "resumed.txt");

  Measured best_resumed{1e9, 0, 0};
  Measured best_plain{1e9, 0, 0};
  for (int round = 0; round < runs; ++round) {
    write_file(directory / "resumed.cfg.state", state);
    fs::resize_file(directory / "resumed.txt", output_before);
    const Measured resumed = run({KELPIX_BINARY, "--resume", "resumed.cfg"}, directory);
    write_file(directory / "plain.txt", "");
    const Measured plain = run({KELPIX_BINARY, "plain.cfg"}, directory);
    if (resumed.status != 0 || plain.status != 0) {
      std::fprintf(stderr, "status %d (resumed), %d (plain)\n", resumed.status, plain.status);
      return 1;
    }
    if (resumed.seconds < best_resumed.seconds) best_resumed = resumed;
    if (plain.seconds < best_plain.seconds) best_plain = plain;
  }
  // The posts past the first run's: the resumed run's may begin with one
  // more, whose session the cut left open.
  const std::string resumed_posts = read_file(directory / "resumed.txt").substr(output_before);
  const std::string plain_posts = read_file(directory / "plain.txt");
  const bool same_posts = resumed_posts.ends_with(plain_posts) && !plain_posts.empty();

  const double ratio = best_resumed.seconds / best_plain.seconds;
  std::printf("log %llu bytes grown by %llu\n", static_cast<unsigned long long>(cut),
              static_cast<unsigned long long>(end - cut));
  std::printf("plain run on the new part: %.3f s, peak %ld KiB\n", best_plain.seconds,
              best_plain.peak_kib);
  std::printf("resumed run on the whole:  %.3f s, peak %ld KiB\n", best_resumed.seconds,
              best_resumed.peak_kib);
  std::printf("first run (not timed against a goal): %.3f s, peak %ld KiB\n", first.seconds,
              first.peak_kib);
  std::printf("ratio %.2f (goal at most %.1f): %s; posts %s\n", ratio, kGoalRatio,
              ratio <= kGoalRatio ? "met" : "MISSED", same_posts ? "the same" : "DIFFER");
  return ratio <= kGoalRatio && same_posts ? 0 : 1;
}
