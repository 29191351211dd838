// What taking plain lines together, and reading the log ahead, buy the log
// scan: the scan of a whole log in process, over the real disk, with the
// report discarded as on /dev/null, with the plain lines taken as runs and
// stepped one by one, and with the runs taken from blocks read ahead (and
// marked) on a thread of their own and from blocks read when they are
// needed; all must write the same posts.
// Usage: log_scan_bench [LOG] [RUNS]   (default /tmp/kxbench/activity.log,
// which whole_run_bench generates; best of 3)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/console_screen.h"
#include "app/log_scan.h"
#include "app/run_state.h"
#include "console/redirected_console.h"
#include "files/file_table.h"
#include "host/posix/posix_disk.h"
#include "runtime/error_trap.h"
#include "support/terminal_fake.h"

namespace {

using namespace kelpix;
namespace fs = std::filesystem;

double scan_seconds(const fs::path& log, const fs::path& output, app::PlainLines plain_lines,
                    host::PosixDisk::ReadAhead read_ahead,
                    files::LineTables line_tables = files::LineTables::made) {
  fs::remove(output);
  // Standard output on the null device: the console writes nothing.
  testing::FakeTerminal terminal;
  terminal.is_terminal = false;
  terminal.is_null_device = true;
  console::RedirectedConsole console(terminal, true);
  app::ConsoleScreen screen(console);
  host::PosixDisk disk(host::PosixDisk::HandOvers::on_their_own_thread, read_ahead);
  files::FileTable files(disk, screen, files::LineEnds::dos_text, nullptr, line_tables);
  runtime::ErrorTrap trap;
  app::RunState state;
  state.markers = {"ON-LINE", "POSTED", "OFF-LINE"};
  state.post_number = 1.0f;
  const auto start = std::chrono::steady_clock::now();
  files.open("I", app::kInputFile, log.string());
  files.open("O", app::kOutputFile, output.string());
  app::LogScan(trap, files, console, state, plain_lines).run();
  files.close_all();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path log = argc > 1 ? argv[1] : "/tmp/kxbench/activity.log";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  if (!fs::exists(log)) {
    std::fprintf(stderr, "no log at %s (whole_run_bench makes one)\n", log.c_str());
    return 2;
  }
  // Beside the log, under a name the disk keeps whole.
  const fs::path together_output = log.parent_path() / "scanrun.txt";
  const fs::path one_by_one_output = log.parent_path() / "scanone.txt";
  const fs::path when_needed_output = log.parent_path() / "scanneed.txt";
  const fs::path untabled_output = log.parent_path() / "scanmark.txt";
  using ReadAhead = host::PosixDisk::ReadAhead;
  double together = 1e9;
  double one_by_one = 1e9;
  double when_needed = 1e9;
  double untabled = 1e9;
  for (int run = 0; run < runs; ++run) {
    together =
        std::min(together, scan_seconds(log, together_output, app::PlainLines::taken_together,
                                        ReadAhead::on_its_own_thread));
    one_by_one =
        std::min(one_by_one, scan_seconds(log, one_by_one_output, app::PlainLines::one_by_one,
                                          ReadAhead::on_its_own_thread));
    when_needed = std::min(
        when_needed,
        scan_seconds(log, when_needed_output, app::PlainLines::taken_together, ReadAhead::never));
    untabled =
        std::min(untabled, scan_seconds(log, untabled_output, app::PlainLines::taken_together,
                                        ReadAhead::on_its_own_thread, files::LineTables::not_made));
  }
  const std::string posts = content(together_output);
  const bool same = posts == content(one_by_one_output) && posts == content(when_needed_output) &&
                    posts == content(untabled_output);
  const double megabytes = static_cast<double>(fs::file_size(log)) / 1e6;
  std::printf("log %.0f MB, best of %d\n", megabytes, runs);
  std::printf("plain lines taken together: %6.3f s  %7.1f MB/s\n", together, megabytes / together);
  std::printf("plain lines one by one:     %6.3f s  %7.1f MB/s\n", one_by_one,
              megabytes / one_by_one);
  std::printf("blocks read when needed:     %6.3f s  %7.1f MB/s\n", when_needed,
              megabytes / when_needed);
  std::printf("lines found in the marks:    %6.3f s  %7.1f MB/s\n", untabled, megabytes / untabled);
  std::printf(
      "runs buy %.0f%% of the scan, reading ahead %.0f%%, the line table %.0f%%; posts %s\n",
      100.0 * (1.0 - together / one_by_one), 100.0 * (1.0 - together / when_needed),
      100.0 * (1.0 - together / untabled), same ? "the same" : "DIFFERENT");
  fs::remove(together_output);
  fs::remove(one_by_one_output);
  fs::remove(when_needed_output);
  fs::remove(untabled_output);
  return same ? 0 : 1;
}
