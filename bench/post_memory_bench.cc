// Peak resident memory and the output file's writes of runs whose logs are
// long message posts, beside the bound that every run keeps (under 40 MB of
// resident memory whatever the posts are):
//
//   post_memory_bench [DIRECTORY]   (/tmp/kxpostbench)
//
// For each log (a post of 64 MB and of 1 GiB in short lines, one whose
// first 1000 lines are of the longest length, which the block buffer holds
// in memory while the post is written, and long posts of both kinds one
// after the other) it runs the kelpix binary with standard output on
// /dev/null and takes its peak resident size from the system, then runs the
// same program in a child of its own over a disk that counts the whole
// writes handed to the output file and their largest size. The output file
// must be the posts, whole (byte for byte where the log is one post).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/console_screen.h"
#include "app/main_routine.h"
#include "console/open_console.h"
#include "files/file_table.h"
#include "host/host.h"
#include "runtime/end_actions.h"
#include "runtime/program_frame.h"

namespace {

namespace fs = std::filesystem;
using namespace kelpix;

constexpr long kBoundKilobytes = 40'000;

struct Post {
  std::uint64_t lines;
  std::size_t width;  // each line's bytes before its CR LF
};

struct PostLog {
  std::string name;
  std::vector<Post> posts;
};

// Posts one after the other, each its starting line, a POSTED line, the
// lines and an OFF-LINE line.
void write_log(const fs::path& path, const PostLog& log) {
  std::ofstream out(path, std::ios::binary);
  for (const Post& post : log.posts) {
    out << "10:00 ann ON-LINE\r\n10:00 ann POSTED a long one\r\n";
    const std::string line = std::string(post.width, 'p') + "\r\n";
    std::string chunk;
    const std::uint64_t per_chunk = std::max<std::uint64_t>(1, (1u << 20) / line.size());
    for (std::uint64_t index = 0; index < per_chunk; ++index) chunk += line;
    std::uint64_t left = post.lines;
    for (; left >= per_chunk; left -= per_chunk) out << chunk;
    for (; left > 0; --left) out << line;
    out << "10:01 ann OFF-LINE\r\n";
  }
}

// Whether the output file is the log with two blank lines after each post
// (the log holds nothing but posts).
bool output_is_the_posts(const fs::path& log, const fs::path& output, std::size_t posts) {
  if (fs::file_size(output) != fs::file_size(log) + 6 * posts) return false;
  if (posts != 1) return true;
  std::ifstream a(log, std::ios::binary);
  std::ifstream b(output, std::ios::binary);
  std::vector<char> x(1 << 20);
  std::vector<char> y(1 << 20);
  while (a) {
    a.read(x.data(), static_cast<std::streamsize>(x.size()));
    b.read(y.data(), a.gcount());
    if (b.gcount() != a.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin())) {
      return false;
    }
  }
  char tail[6] = {};
  b.read(tail, 6);
  return std::string(tail, 6) == " \r\n \r\n";
}

// The real disk, counting the writes of every file that is not a temporary one.
class CountingDisk final : public host::Disk {
 public:
  explicit CountingDisk(host::Disk& disk) : disk_(disk) {}
  std::uint64_t writes = 0;
  std::uint64_t largest = 0;

  void call_before_waiting(std::function<void()> before) override {
    disk_.call_before_waiting(std::move(before));
  }
  char current_drive() override { return disk_.current_drive(); }
  std::optional<std::string> current_directory(char drive) override {
    return disk_.current_directory(drive);
  }
  host::Opened open(const host::DiskName& name, host::Access access) override {
    return disk_.open(name, access);
  }
  host::DiskStatus create(const host::DiskName& name) override { return disk_.create(name); }
  host::Opened open_device(host::Device device, std::string_view settings,
                           host::Access access) override {
    return disk_.open_device(device, settings, access);
  }
  std::optional<host::FileIdentity> identify(const host::DiskName& name) override {
    return disk_.identify(name);
  }
  std::optional<host::FileIdentity> identity(host::HostFile file) override {
    return disk_.identity(file);
  }
  host::DiskStatus read(host::HostFile file, std::span<char> into, std::size_t& got) override {
    return disk_.read(file, into, got);
  }
  host::DiskStatus read_lent(host::HostFile file, std::span<char> into,
                             std::span<const char>& bytes) override {
    return disk_.read_lent(file, into, bytes);
  }
  bool lend_from_block(host::HostFile file, std::size_t most, std::span<const char>& bytes,
                       host::DiskStatus& status) override {
    return disk_.lend_from_block(file, most, bytes, status);
  }
  void read_ahead(host::HostFile file, io::BlockPreparation* preparation) override {
    disk_.read_ahead(file, preparation);
  }
  host::DiskStatus write(host::HostFile file, std::span<const char> bytes) override {
    count(file, bytes.size());
    return disk_.write(file, bytes);
  }
  host::DiskStatus write_whole(host::HostFile file, std::span<const char> bytes) override {
    count(file, bytes.size());
    return disk_.write_whole(file, bytes);
  }
  host::DiskStatus lock(host::HostFile file) override { return disk_.lock(file); }
  host::Opened open_temporary(host::TemporaryPlace place, host::HostFile beside) override {
    const host::Opened opened = disk_.open_temporary(place, beside);
    if (opened.status == host::DiskStatus::kOk) temporaries_.insert(opened.file);
    return opened;
  }
  host::DiskStatus size(host::HostFile file, std::uint64_t& size) override {
    return disk_.size(file, size);
  }
  host::DiskStatus seek(host::HostFile file, std::uint64_t position) override {
    return disk_.seek(file, position);
  }
  host::DiskStatus cut(host::HostFile file) override { return disk_.cut(file); }
  host::DiskStatus set_raw(host::HostFile file) override { return disk_.set_raw(file); }
  host::DiskStatus close(host::HostFile file) override {
    temporaries_.erase(file);
    return disk_.close(file);
  }

 private:
  void count(host::HostFile file, std::size_t size) {
    if (temporaries_.contains(file)) return;
    ++writes;
    largest = std::max<std::uint64_t>(largest, size);
  }
  host::Disk& disk_;
  std::set<host::HostFile> temporaries_;
};

struct Counted {
  std::uint64_t writes = 0;
  std::uint64_t largest = 0;
  long peak_kib = 0;
  int status = -1;
};

// The program over the counting disk, as the kelpix binary runs it.
int run_counting(const std::string& config, Counted& counted) {
  const char* const argv[] = {"kelpix", config.c_str(), nullptr};
  const auto process = host::open_process(2, argv);
  const auto terminal = host::open_terminal();
  const auto console = console::open_console(*terminal, console::OutputBatch::kBatchBytes);
  app::ConsoleScreen screen(*console);
  const auto real_disk = host::open_disk();
  CountingDisk disk(*real_disk);
  files::FileTable files(disk, screen, files::LineEnds::dos_text, &process->pending_interruption());
  runtime::EndActions end_actions;
  end_actions.add([&] { files.close_all(); });
  end_actions.add([&] { console->finish(); });
  const int status = runtime::run_main_routine(
      *process, *terminal, end_actions, {}, [&](runtime::ErrorTrap& trap) {
        return app::MainRoutine(trap, files, *console).run(config);
      });
  counted.writes = disk.writes;
  counted.largest = disk.largest;
  return status;
}

// Runs `work` in a child with standard output on /dev/null; its peak
// resident size comes from the system.
template <class Work>
Counted in_child(const fs::path& directory, Work&& work) {
  int channel[2];
  if (pipe(channel) != 0) std::exit(2);
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    if (chdir(directory.c_str()) != 0) _exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    Counted counted;
    counted.status = work(counted);
    if (::write(channel[1], &counted, sizeof counted) != sizeof counted) _exit(126);
    _exit(0);
  }
  close(channel[1]);
  Counted counted;
  const bool reported = read(channel[0], &counted, sizeof counted) == sizeof counted;
  close(channel[0]);
  int wait_status = 0;
  rusage usage{};
  wait4(pid, &wait_status, 0, &usage);
  // A program that the child became reports by its exit status alone.
  if (!reported) counted.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  counted.peak_kib = usage.ru_maxrss;
  return counted;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path directory = argc > 1 ? argv[1] : "/tmp/kxpostbench";
  fs::create_directories(directory);
  const std::vector<PostLog> logs = {
      {"post64.log", {{2'000'000, 30}}},
      {"post1g.log", {{33'554'432, 30}}},
      {"widest.log", {{2'000, 32'766}}},
      // Long posts of short lines and of long ones, one after the other.
      {"mixed.log",
       {{1'500'000, 30}, {1'100, 31'900}, {1'500'000, 30}, {1'100, 31'000}, {1'500'000, 30}}},
  };
  bool all_kept = true;
  std::printf("%-12s %10s %12s %12s %8s %12s  %s\n", "log", "MB", "binary KiB", "counted KiB",
              "writes", "largest", "verdict");
  for (const PostLog& log : logs) {
    const fs::path log_path = directory / log.name;
    if (!fs::exists(log_path)) write_log(log_path, log);
    std::ofstream(directory / "post.cfg", std::ios::binary) << log.name << "\r\nposts.out\r\n";

    fs::remove(directory / "posts.out");
    const Counted binary = in_child(directory, [](Counted&) {
      execl(KELPIX_BINARY, "kelpix", "post.cfg", static_cast<char*>(nullptr));
      return 127;
    });
    const bool binary_whole =
        output_is_the_posts(log_path, directory / "posts.out", log.posts.size());

    fs::remove(directory / "posts.out");
    const Counted counted =
        in_child(directory, [](Counted& into) { return run_counting("post.cfg", into); });
    const bool counted_whole =
        output_is_the_posts(log_path, directory / "posts.out", log.posts.size());
    fs::remove(directory / "posts.out");

    const bool kept = binary_whole && counted_whole && binary.status == 0 && counted.status == 0 &&
                      binary.peak_kib < kBoundKilobytes && counted.peak_kib < kBoundKilobytes;
    all_kept &= kept;
    std::printf("%-12s %10.1f %12ld %12ld %8llu %12llu  %s\n", log.name.c_str(),
                static_cast<double>(fs::file_size(log_path)) / 1e6, binary.peak_kib,
                counted.peak_kib, static_cast<unsigned long long>(counted.writes),
                static_cast<unsigned long long>(counted.largest),
                kept ? "under 40 MB, whole" : "BOUND BROKEN OR POST NOT WHOLE");
  }
  return all_kept ? 0 : 1;
}
