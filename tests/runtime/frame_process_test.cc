// The frame in a real process: real signals, redirected output, and the
// prompt's key wait on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/exit_status.h"
#include "support/child_process.h"

namespace {

using kelpix::runtime::kRunNotFinished;
using kelpix::testing::read_until;
using kelpix::testing::wait_for_exit;

using namespace std::chrono_literals;

// The process id in the name keeps test programs that run side by side from writing to one trace:
// id 4711 and "end" give kelpix_frame_4711_end in the temporary directory.
std::string trace_path(const std::string& name) {
  return ::testing::TempDir() + "kelpix_frame_" + std::to_string(getpid()) + "_" + name;
}

// A file that does not exist reads as an empty string, because the failed stream has nothing to
// copy. The R6000 test relies on this to show that no end action wrote a trace.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Starts the probe with the given descriptors as its standard input and output.
pid_t start_probe(const std::string& mode, const std::string& trace, int input, int output) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The copies survive the exec, so the probe finds them as its ordinary standard input and
    // output. Standard error stays the one of the test program.
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    execl(KELPIX_FRAME_PROBE, KELPIX_FRAME_PROBE, mode.c_str(), trace.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves at once, without running the exit handlers or
    // flushing the stream buffers that the child copied from the test program.
    _exit(127);
  }
  return pid;
}

// Owns both ends, with -1 for an end that is not open. If pipe() fails, both stay -1 and the
// destructor closes nothing.
struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int ends[2];
    if (pipe(ends) == 0) {
      read_end = ends[0];
      write_end = ends[1];
    }
  }
  ~Pipe() {
    close_write();
    if (read_end >= 0) close(read_end);
  }
  // Each test calls this right after starting the probe. A pipe reports its end only when every
  // copy of the write end is closed, so one left open here would keep the reader waiting after the
  // probe is gone. The reset to -1 lets the destructor call it again without closing a descriptor
  // twice.
  void close_write() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
};

int null_input() { return open("/dev/null", O_RDONLY); }

class FrameProcess : public ::testing::TestWithParam<int> {};

TEST_P(FrameProcess, ASignalEndsTheRunThroughTheEndActions) {
  const int signal_number = GetParam();
  const std::string trace = trace_path("signal" + std::to_string(signal_number));
  std::remove(trace.c_str());
  Pipe output;
  const int input = null_input();
  const pid_t pid = start_probe("loop", trace, input, output.write_end);
  close(input);
  output.close_write();
  // The signal has to wait for this line. Sent straight after the fork, it could arrive before the
  // probe catches signals, and its default action would kill the process without any end action.
  ASSERT_NE(read_until(output.read_end, "running\n").find("running\n"), std::string::npos);
  kill(pid, signal_number);
  // SIGINT gives 130, SIGTERM 143 and SIGHUP 129. The status is an ordinary exit code, so the
  // probe ended by itself and was not killed.
  EXPECT_EQ(wait_for_exit(pid), 128 + signal_number);
  EXPECT_EQ(read_file(trace), "files closed\nterminal restored\n");
  std::remove(trace.c_str());
}

TEST_P(FrameProcess, ASecondSignalDuringTheEndChangesNothing) {
  const int signal_number = GetParam();
  const std::string trace = trace_path("second" + std::to_string(signal_number));
  std::remove(trace.c_str());
  Pipe output;
  const int input = null_input();
  const pid_t pid = start_probe("slow-end", trace, input, output.write_end);
  close(input);
  output.close_write();
  // Kept and handed to the next read_until, because a single read may bring in "closing\n" along
  // with this line, and it would then be waited for in vain.
  const std::string running = read_until(output.read_end, "running\n");
  ASSERT_NE(running.find("running\n"), std::string::npos);
  kill(pid, signal_number);
  ASSERT_NE(read_until(output.read_end, "closing\n", running).find("closing\n"), std::string::npos);
  // "closing\n" shows that the end is under way, so both signals land inside it. The first signal
  // still decides the status: after SIGHUP it stays 129.
  kill(pid, SIGINT);
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_for_exit(pid), 128 + signal_number);
  EXPECT_EQ(read_file(trace), "files closed\nterminal restored\n");
  std::remove(trace.c_str());
}

INSTANTIATE_TEST_SUITE_P(Interruptions, FrameProcess, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST(FrameProcessEnd, TheEndIsStatusZeroAndSilent) {
  const std::string trace = trace_path("end");
  std::remove(trace.c_str());
  Pipe output;
  const int input = null_input();
  const pid_t pid = start_probe("end", trace, input, output.write_end);
  close(input);
  output.close_write();
  // This text is never printed, so the read goes on to the end of the output and returns
  // everything the probe wrote.
  const std::string shown = read_until(output.read_end, "\x01never");
  EXPECT_EQ(wait_for_exit(pid), 0);
  EXPECT_EQ(shown, "");
  EXPECT_EQ(read_file(trace), "files closed\nterminal restored\n");
  std::remove(trace.c_str());
}

TEST(FrameProcessFatal, RedirectedTheReportGoesToStandardOutputWithoutAPrompt) {
  const std::string trace = trace_path("fatal");
  std::remove(trace.c_str());
  Pipe output;
  const int input = null_input();
  const pid_t pid = start_probe("fatal", trace, input, output.write_end);
  close(input);
  output.close_write();
  const std::string shown = read_until(output.read_end, "\x01never");
  EXPECT_EQ(wait_for_exit(pid), kRunNotFinished);
  EXPECT_EQ(shown, "\r\nOut of stack space in line 0 of module KELPIX   at address 0000:0003\r\n");
  // The extra first line comes from the step before the report. It must precede the closing of
  // files and the restoring of the terminal.
  EXPECT_EQ(read_file(trace), "screen up to date\nfiles closed\nterminal restored\n");
  std::remove(trace.c_str());
}

TEST(FrameProcessStart, WithoutRoomForTheStackTheR6000Report) {
  const std::string trace = trace_path("r6000");
  std::remove(trace.c_str());
  Pipe output;
  // Forked by hand rather than through start_probe, because the stack limit has to be set between
  // fork and exec. It survives the exec and leaves the test program's own limit alone.
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit small{128 * 1024, 128 * 1024};
    setrlimit(RLIMIT_STACK, &small);
    dup2(output.write_end, STDOUT_FILENO);
    execl(KELPIX_FRAME_PROBE, KELPIX_FRAME_PROBE, "end", trace.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  output.close_write();
  const std::string shown = read_until(output.read_end, "\x01never");
  EXPECT_EQ(wait_for_exit(pid), 255);
  EXPECT_EQ(shown, "\r\nrun-time error R6000\r\n- stack overflow\r\n");
  // The main routine never ran, so neither did the end actions.
  EXPECT_EQ(read_file(trace), "");
}

TEST(FrameProcessFatal, OnATerminalThePromptDiscardsTypedKeysAndWaitsForOne) {
  const std::string trace = trace_path("prompt");
  std::remove(trace.c_str());
  // The master side plays keyboard and screen: what is written to it counts as typed, and what the
  // probe prints is read from it.
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(terminal, &before), 0);
  // Output as it is written, so the line ends can be compared byte for byte.
  before.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // With output processing on, the terminal would turn each "\n" into "\r\n", and the probe's
  // "\r\n" would arrive as "\r\r\n".
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &before), 0);
  // Typed ahead: these must not end the wait.
  ASSERT_EQ(write(master, "abc", 3), 3);
  const pid_t pid = start_probe("fatal", trace, terminal, terminal);
  const std::string prompt = "\r\nHit any key to return to system";
  std::string shown = read_until(master, prompt);
  ASSERT_NE(shown.find(prompt), std::string::npos) << shown;
  // Gives the typed-ahead keys time to end the wait if they could. After that, waitpid with
  // WNOHANG returns 0 only while the probe is still running.
  std::this_thread::sleep_for(400ms);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the typed-ahead keys ended the wait";
  // A single key without a line end must be enough, so the probe cannot be reading whole lines
  // here.
  ASSERT_EQ(write(master, "x", 1), 1);
  EXPECT_EQ(wait_for_exit(pid), kRunNotFinished);
  // The terminal may have echoed "abc" before the report, so only the end of the text is compared.
  // The test's own open terminal descriptor keeps the output readable after the probe has ended.
  shown = read_until(master, prompt + "\r\n", shown);
  // The report, the prompt and its closing line end; the key is not echoed.
  EXPECT_TRUE(shown.ends_with(
      "\r\nOut of stack space in line 0 of module KELPIX   at address 0000:0003\r\n" + prompt +
      "\r\n"))
      << shown;
  // Neither the report nor the prompt contains a small x, so one found here could only be the echo
  // of the key.
  EXPECT_EQ(shown.find('x'), std::string::npos);
  termios after{};
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  close(master);
  close(terminal);
  std::remove(trace.c_str());
}

}  // namespace
