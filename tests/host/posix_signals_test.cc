// The host's signals against the real system. Each case runs in a child
// process of its own, since the handlers and the pending interruption
// belong to the whole process; the child's exit code says what it found.
#include "host/posix/posix_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "host/posix/posix_write_all.h"

namespace kelpix::host {
namespace {

using namespace std::chrono_literals;

constexpr int kFound = 0;

// Runs `check` in a child; its answer is the exit code, or 200 + the
// signal that ended the child.
int in_child(const std::function<int()>& check) {
  const pid_t pid = fork();
  if (pid == 0) _exit(check());
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 200 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child of the child that sends `signal_number` to it after a moment,
// while it waits in a system call.
void signal_me_soon(int signal_number) {
  const pid_t me = getpid();
  if (fork() == 0) {
    std::this_thread::sleep_for(100ms);
    kill(me, signal_number);
    _exit(0);
  }
}

class Interruption : public ::testing::TestWithParam<int> {};

TEST_P(Interruption, IsRecordedAndNotTheEnd) {
  const int signal_number = GetParam();
  EXPECT_EQ(in_child([&] {
              catch_interruption_signals();
              raise(signal_number);
              return pending_interruption_signal() == signal_number ? kFound : 1;
            }),
            kFound);
}

TEST_P(Interruption, ASecondSignalDoesNotReplaceTheFirst) {
  const int first = GetParam();
  const int second = first == SIGINT ? SIGTERM : SIGINT;
  EXPECT_EQ(in_child([&] {
              catch_interruption_signals();
              raise(first);
              raise(second);
              return pending_interruption_signal() == first ? kFound : 1;
            }),
            kFound);
}

// A read of a pipe that nobody writes to returns when the signal comes,
// and the rule says not to try it again.
TEST_P(Interruption, EndsAReadThatWaits) {
  const int signal_number = GetParam();
  EXPECT_EQ(in_child([&] {
              catch_interruption_signals();
              int ends[2];
              if (pipe(ends) != 0) return 2;
              signal_me_soon(signal_number);
              char byte = 0;
              const ssize_t got = read(ends[0], &byte, 1);
              if (got != -1 || errno != EINTR) return 3;
              return try_again_after(errno) ? 4 : kFound;
            }),
            kFound);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interruption, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(SignalRule, AnotherSignalOnlyInterruptsTheCall) {
  EXPECT_EQ(in_child([] {
              catch_interruption_signals();
              return try_again_after(EINTR) && !try_again_after(EIO) ? kFound : 1;
            }),
            kFound);
}

// Once an interruption is pending, a write to a full pipe that nobody
// reads fails instead of waiting; a file still takes its bytes.
TEST(SignalRule, NoWriteWaitsOnceAnInterruptionIsPending) {
  EXPECT_EQ(in_child([] {
              catch_interruption_signals();
              int ends[2];
              if (pipe(ends) != 0) return 2;
              fcntl(ends[1], F_SETFL, O_NONBLOCK);
              const std::string chunk(4096, 'x');
              while (write(ends[1], chunk.data(), chunk.size()) > 0) {
              }
              fcntl(ends[1], F_SETFL, 0);
              raise(SIGTERM);
              const auto failure = write_all(ends[1], chunk);
              if (!failure || failure->error != EINTR) return 3;
              char path[] = "/tmp/kelpix_signals_XXXXXX";
              const int file = mkstemp(path);
              unlink(path);
              return !write_all(file, chunk).has_value() ? kFound : 4;
            }),
            kFound);
}

// A write past the file size limit fails with EFBIG instead of ending the
// process; one to a reader that went away fails with EPIPE.
TEST(SignalRule, LimitsAndGoneReadersAreFailedWrites) {
  EXPECT_EQ(in_child([] {
              catch_interruption_signals();
              const rlimit limit{1024, 1024};
              if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
              char path[] = "/tmp/kelpix_signals_XXXXXX";
              const int file = mkstemp(path);
              unlink(path);
              const std::string bytes(2048, 'x');
              const auto too_big = write_all(file, bytes);
              if (!too_big || too_big->error != EFBIG) return 3;
              int ends[2];
              if (pipe(ends) != 0) return 4;
              close(ends[0]);
              const auto gone = write_all(ends[1], bytes);
              return gone && gone->error == EPIPE ? kFound : 5;
            }),
            kFound);
}

bool is_null_device(int descriptor) {
  struct stat held {};
  struct stat null_device {};
  return fstat(descriptor, &held) == 0 && stat("/dev/null", &null_device) == 0 &&
         S_ISCHR(held.st_mode) && held.st_rdev == null_device.st_rdev;
}

// Closed standard streams are held on the null device, so the next file
// opened gets a descriptor above them; open ones are left as they are.
TEST(StandardStreams, ClosedOnesAreHeldOnTheNullDevice) {
  EXPECT_EQ(in_child([] {
              int ends[2];
              if (pipe(ends) != 0) return 2;
              dup2(ends[1], 2);
              close(0);
              close(1);
              hold_standard_streams();
              if (!is_null_device(0) || !is_null_device(1)) return 3;
              struct stat error_stream {};
              if (fstat(2, &error_stream) != 0 || !S_ISFIFO(error_stream.st_mode)) return 4;
              const int next = open("/dev/zero", O_RDONLY);
              return next > 2 ? kFound : 5;
            }),
            kFound);
}

// A followed run that takes its interruption as its input's end forgets it
// and finishes; a second interruption then ends the process at once.
TEST(TakeInterruptionAsTheEnd, ForgetsThePendingOneAndLetsASecondEndTheProcess) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    catch_interruption_signals();
    ::raise(SIGTERM);
    if (!interruption_pending()) ::_exit(10);
    take_interruption_as_the_end();
    if (interruption_pending()) ::_exit(11);
    ::raise(SIGINT);
    ::_exit(12);  // not reached: the second one ends the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

}  // namespace
}  // namespace kelpix::host
