// The real host terminal with standard output sent elsewhere for a moment.
#include "host/posix_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace kelpix::host {
namespace {

// Standard output goes to `path` while this lives.
class OutputTo {
 public:
  explicit OutputTo(const char* path) {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int target = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(target, 1);
    ::close(target);
  }
  ~OutputTo() {
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(PosixTerminal, TellsTheNullDevice) {
  const auto terminal = open_posix_terminal();
  OutputTo null_device("/dev/null");
  EXPECT_TRUE(terminal->output_is_null_device());
  EXPECT_FALSE(terminal->output_is_terminal());
}

TEST(PosixTerminal, AFileIsNeitherTerminalNorNullDeviceAndGetsEveryByte) {
  // A name of this process's own: the normal and the sanitized build may run at once.
  const std::string path =
      ::testing::TempDir() + "kelpix_terminal_output_" + std::to_string(::getpid());
  {
    const auto terminal = open_posix_terminal();
    OutputTo file(path.c_str());
    EXPECT_FALSE(terminal->output_is_null_device());
    EXPECT_FALSE(terminal->output_is_terminal());
    EXPECT_FALSE(terminal->size().has_value());
    EXPECT_TRUE(terminal->write_output(std::string("one\r\n\0two", 10)));
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), std::string("one\r\n\0two", 10));
  std::remove(path.c_str());
}

TEST(PosixTerminal, AClosedOutputIsAFailedWriteNotAnEnd) {
  // The run ignores the signal of a reader gone away (the process's
  // interruption handling does it); so does this test.
  std::signal(SIGPIPE, SIG_IGN);
  const auto terminal = open_posix_terminal();
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(pipe_ends[1], 1);
  const bool written = terminal->write_output("nobody reads this");
  ::dup2(saved, 1);
  ::close(saved);
  ::close(pipe_ends[1]);
  EXPECT_FALSE(written);
}

}  // namespace
}  // namespace kelpix::host
