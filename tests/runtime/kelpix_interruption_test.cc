// A real signal to the real program: the run stops at its next statement,
// its end actions close the output file with everything written to it, and
// the exit status is 128 + the signal's number. The log is a FIFO, so the
// test decides exactly where in the run the signal arrives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/child_process.h"

namespace {

using kelpix::testing::read_until;
using kelpix::testing::wait_for_exit;

using namespace std::chrono_literals;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class KelpixInterruption : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // A short directory name: the program folds every component to 8.3.
    directory_ = std::filesystem::path("/tmp") /
                 ("ks" + std::to_string(getpid() % 100000) + std::to_string(GetParam()));
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directory(directory_);
    ASSERT_EQ(mkfifo((directory_ / "log.fif").c_str(), 0600), 0);
    std::ofstream(directory_ / "cfg.txt", std::ios::binary) << "log.fif\r\nout.txt\r\n";
  }
  void TearDown() override {
    if (log_ >= 0) close(log_);
    std::filesystem::remove_all(directory_);
  }

  pid_t start_kelpix(int output) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(directory_.c_str()) != 0) _exit(126);
      const int input = open("/dev/null", O_RDONLY);
      dup2(input, STDIN_FILENO);
      dup2(output, STDOUT_FILENO);
      execl(KELPIX_BINARY, KELPIX_BINARY, "cfg.txt", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // Opened for reading and writing, the FIFO has a reader from the start: an
  // open of the program's that comes and goes never leaves a write without one.
  bool open_log() {
    log_ = open((directory_ / "log.fif").c_str(), O_RDWR | O_CLOEXEC);
    return log_ >= 0;
  }

  void write_log(std::string_view lines) {
    ASSERT_EQ(write(log_, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  }

  std::filesystem::path directory_;
  int log_ = -1;
};

TEST_P(KelpixInterruption, EndsWithTheEndActionsAndStatus128PlusTheSignal) {
  const int signal_number = GetParam();
  int shown[2];
  ASSERT_EQ(pipe(shown), 0);
  ASSERT_TRUE(open_log());
  const pid_t pid = start_kelpix(shown[1]);
  close(shown[1]);
  write_log("a ON-LINE\r\nb POSTED\r\nc OFF-LINE\r\n");
  const std::string screen = read_until(shown[0], "found message post #");
  ASSERT_NE(screen.find("found message post #"), std::string::npos) << screen;
  kill(pid, signal_number);
  // The program waits in a read of the log, which the signal ends; a line
  // that comes after it is never read.
  std::this_thread::sleep_for(50ms);
  write_log("d\r\n");
  EXPECT_EQ(wait_for_exit(pid), 128 + signal_number);
  close(shown[0]);
  EXPECT_EQ(read_file(directory_ / "out.txt"), "a ON-LINE\r\nb POSTED\r\nc OFF-LINE\r\n \r\n \r\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, KelpixInterruption, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

}  // namespace
