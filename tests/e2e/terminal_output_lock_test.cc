// A run on a terminal that waits for another writer's lock on its output
// says nothing on that terminal: standard error is the display's own there,
// and a line on it would write over the screen that the display keeps.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "support/group_log.h"
#include "support/run_fixture.h"
#include "support/terminal_harness.h"

namespace kelpix::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The process that runs `binary` in `directory`, once there is one.
std::optional<pid_t> process_in(const fs::path& binary, const fs::path& directory) {
  const std::unique_ptr<DIR, int (*)(DIR*)> processes(::opendir("/proc"), &::closedir);
  if (!processes) return std::nullopt;
  while (const dirent* entry = ::readdir(processes.get())) {
    const std::string number = entry->d_name;
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const fs::path at = "/proc/" + number;
    if (fs::read_symlink(at / "exe", error) == binary && !error &&
        fs::read_symlink(at / "cwd", error) == directory && !error) {
      return static_cast<pid_t>(std::stol(number));
    }
  }
  return std::nullopt;
}

// Whether the process sleeps in a pause of its own (the wait for a lock
// asks again every few milliseconds).
bool pausing(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  call >> number;
#ifdef SYS_nanosleep
  if (number == SYS_nanosleep) return true;
#endif
  return number == SYS_clock_nanosleep;
}

// Waits (at most ten seconds) until a run of `binary` in `directory`
// pauses again and again: it waits for the lock.
bool waits_for_the_lock(const fs::path& binary, const fs::path& directory) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  int pauses_seen = 0;
  while (pauses_seen < 3 && steady_clock::now() < deadline) {
    const std::optional<pid_t> run = process_in(binary, directory);
    pauses_seen = run && pausing(*run) ? pauses_seen + 1 : 0;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return pauses_seen >= 3;
}

TEST(OutputLockOnATerminal, TheWaitWritesNothingOnTheDisplay) {
  ScratchDirectory directory;
  const GroupLog log = group_log(5);
  directory.write("log.txt", log.log);
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  directory.write("posts.txt", "");
  const int writer = ::open((directory / "posts.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &whole), 0);

  TerminalRun run;
  run.arguments = {KELPIX_BINARY, "cfg.txt"};
  run.working_directory = directory.path().string();
  std::future<TerminalRunResult> result =
      std::async(std::launch::async, [&run] { return run_in_terminal(run); });
  const bool waited =
      waits_for_the_lock(fs::canonical(KELPIX_BINARY), fs::canonical(directory.path()));
  ::close(writer);
  const TerminalRunResult ended = result.get();
  ASSERT_TRUE(waited) << "the run never waited for the lock";
  EXPECT_EQ(ended.exit_status, 0);
  EXPECT_EQ(ended.output.find("waiting"), std::string::npos) << "the terminal got the line";
  EXPECT_EQ(directory.read("posts.txt"), log.posts);
}

}  // namespace
}  // namespace kelpix::testing
