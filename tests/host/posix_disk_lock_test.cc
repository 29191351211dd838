// The output file's lock: only another writer's lock holds a run up, the run
// says on standard error what it waits for, an interruption ends the wait,
// and once the other lets go the run appends after what it wrote.
#include <fcntl.h>
#include <sys/file.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "host/posix/posix_process.h"
#include "posix_disk_fixture.h"

namespace kelpix::files {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How another program holds the file while the run opens it.
enum class Hold {
  kReadersFlock,      // open only for reading, flock(LOCK_EX)
  kWriteLock,         // open for writing, an open-file-description write lock
  kProcessWriteLock,  // open for writing, the process's own fcntl write lock
};

// Takes the hold; the descriptor, which holds it until it is closed.
int take_hold(const fs::path& path, Hold hold) {
  const int descriptor =
      ::open(path.c_str(), (hold == Hold::kReadersFlock ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (descriptor < 0) return -1;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  bool held = false;
  switch (hold) {
    case Hold::kReadersFlock:
      held = ::flock(descriptor, LOCK_EX) == 0;
      break;
    case Hold::kWriteLock:
      held = ::fcntl(descriptor, F_OFD_SETLK, &whole) == 0;
      break;
    case Hold::kProcessWriteLock:
      held = ::fcntl(descriptor, F_SETLK, &whole) == 0;
      break;
  }
  if (!held) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

// Waits until the file holds `wanted` (at most ten seconds).
bool comes_to_hold(const fs::path& path, const std::string& wanted) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (steady_clock::now() < deadline) {
    if (slurp(path) == wanted) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return slurp(path) == wanted;
}

struct LockCase {
  const char* name;
  Hold hold;
  // The test ends the wait with an interruption instead of letting go.
  bool interrupt;
};

// A case is shown by its name.
void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

class OutputLock : public PosixDiskTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(OutputLock, OnlyAnotherWritersLockIsWaitedFor) {
  const LockCase& lock_case = GetParam();
  const bool waits = lock_case.hold != Hold::kReadersFlock;
  const fs::path held = directory / "held.txt";
  const fs::path said = directory / "said.txt";
  spit(held, "old\r\n");
  spit(said, "");
  const int holder = take_hold(held, lock_case.hold);
  ASSERT_GE(holder, 0);
  const std::string file_name = name("held.txt");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(holder);  // the parent's hold is the other program's
    const int error_output = ::open(said.c_str(), O_WRONLY | O_APPEND);
    if (error_output < 0 || ::dup2(error_output, STDERR_FILENO) < 0) ::_exit(100);
    host::PosixProcess().catch_interruptions();
    host::PosixDisk own_disk;
    FileTable files(own_disk, screen);
    const int error = error_of([&] { files.open("A", 2, file_name); });
    if (error == 0) {
      files.write_line(2, "new");
      files.close(2);
    }
    ::_exit(error == 0 ? 0 : error == runtime::kPermissionDenied ? 3 : 1);
  }

  const std::string waiting = "kelpix: waiting for another run to release " + held.string() + "\n";
  if (waits) {
    EXPECT_TRUE(comes_to_hold(said, waiting)) << "said: " << slurp(said);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the open waits";
    if (lock_case.interrupt) {
      ::kill(child, SIGINT);
    } else {
      // The other writer's own bytes come before the run's.
      EXPECT_EQ(::pwrite(holder, "theirs\r\n", 8, static_cast<off_t>(fs::file_size(held))), 8);
    }
  }
  // An interrupted run ends while the hold is still there.
  if (!lock_case.interrupt) ::close(holder);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (lock_case.interrupt) ::close(holder);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), lock_case.interrupt ? 3 : 0);
  EXPECT_EQ(slurp(said), waits ? waiting : "") << "one line, only while the run waits";
  const std::string expected = !waits                ? "old\r\nnew\r\n"
                               : lock_case.interrupt ? "old\r\n"
                                                     : "old\r\ntheirs\r\nnew\r\n";
  EXPECT_EQ(slurp(held), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Holds, OutputLock,
    ::testing::Values(LockCase{"AReadersFlock", Hold::kReadersFlock, false},
                      LockCase{"AWriteLockLetGo", Hold::kWriteLock, false},
                      LockCase{"AWriteLockInterrupted", Hold::kWriteLock, true},
                      LockCase{"AProcessWriteLockLetGo", Hold::kProcessWriteLock, false}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

// The run's lock holds another writer off until the file is closed.
TEST_F(PosixDiskTest, TheRunsLockHoldsOtherWritersOffUntilTheClose) {
  spit(directory / "mine.txt", "");
  ASSERT_EQ(open("A", 2, name("mine.txt")), 0);
  const auto held_elsewhere = [&] {
    const int other = ::open((directory / "mine.txt").c_str(), O_RDWR | O_CLOEXEC);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const bool refused = ::fcntl(other, F_OFD_SETLK, &whole) != 0;
    ::close(other);
    return refused;
  };
  EXPECT_TRUE(held_elsewhere()) << "another writer cannot take the file";
  ASSERT_EQ(close(2), 0);
  EXPECT_FALSE(held_elsewhere()) << "the close lets go";
}

}  // namespace
}  // namespace kelpix::files
