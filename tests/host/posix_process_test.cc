// The real host's start-up checks under limits that a child process sets.
#include "host/posix/posix_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace kelpix::host {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Runs `check` in a child under one lowered limit; gives what it found.
int memory_check_under(int resource, rlim_t limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit lowered{limit, limit};
    if (setrlimit(resource, &lowered) != 0) _exit(100);
    PosixProcess process;
    _exit(static_cast<int>(process.check_memory()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PosixProcess, PassesTheChecksAsItIs) {
  PosixProcess process;
  const HostVersion version = process.version();
  EXPECT_TRUE(version.major > 2 || (version.major == 2 && version.minor >= 10));
  EXPECT_EQ(process.check_memory(), MemoryCheck::kEnough);
}

TEST(PosixProcess, ASmallStackIsNoRoomForTheStack) {
  EXPECT_EQ(memory_check_under(RLIMIT_STACK, 64 * 1024),
            static_cast<int>(MemoryCheck::kNoRoomForStack));
}

TEST(PosixProcess, ASmallAddressSpaceIsNoRoomForTheStringSpace) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's own mappings need the address space";
  rlimit current{};
  getrlimit(RLIMIT_AS, &current);
  // Far less than the string storage needs, far more than the process has.
  EXPECT_EQ(memory_check_under(RLIMIT_AS, 24 * 1024 * 1024),
            static_cast<int>(MemoryCheck::kNoRoomForStringSpace));
}

// A hangup or a quit that comes as soon as the process is made is only
// recorded: the start-up checks that follow cannot be cut short by the
// system's default action (a quit would leave a core dump).
class EarlySignal : public ::testing::TestWithParam<int> {};

TEST_P(EarlySignal, IsRecordedOnceTheProcessIsMade) {
  const int signal_number = GetParam();
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    PosixProcess process;
    raise(signal_number);
    _exit(process.pending_interruption() == signal_number ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by " << sigabbrev_np(WTERMSIG(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, EarlySignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The command line is the arguments joined by single blanks, as the line
// they were split from; an empty argument still takes its blank.
TEST(PosixProcess, TheCommandLineIsTheArgumentsJoined) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  };
  const Case cases[] = {
      {{}, ""},          {{"cfg.txt"}, "cfg.txt"},       {{"two", "words"}, "two words"},
      {{"", "x"}, " x"}, {{"  cfg.txt "}, "  cfg.txt "},
  };
  for (const Case& c : cases) EXPECT_EQ(PosixProcess(c.arguments).command_line(), c.line);
}

}  // namespace
}  // namespace kelpix::host
