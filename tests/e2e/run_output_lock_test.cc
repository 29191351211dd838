// The output file's lock as a user meets it: a program that only reads the
// file never holds a run up, whatever lock it takes; another writer's lock
// does, and the run says so on standard error, waits, and then appends
// after what the other wrote, its report unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/group_log.h"
#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const std::string kBefore = "an old post\r\n \r\n \r\n";

// A scratch directory with a log, its config and an output file that holds
// an old post; standard error of each run goes to said.txt.
struct LockedOutput {
  ScratchDirectory directory;
  GroupLog log = group_log(20);

  LockedOutput() {
    directory.write("log.txt", log.log);
    directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
    directory.write("posts.txt", kBefore);
    directory.write("said.txt", "");
  }

  RunOptions options() const {
    RunOptions options = in_directory(directory.path());
    options.error_file = directory / "said.txt";
    return options;
  }

  std::string waiting_line() const {
    return "kelpix: waiting for another run to release " + (directory / "posts.txt").string() +
           "\n";
  }
};

// The report of a run that nothing held up, for the same log and output.
std::string unhindered_report() {
  LockedOutput fresh;
  return run_kelpix({"cfg.txt"}, fresh.options()).output;
}

// Waits until the file holds `wanted` (at most ten seconds).
bool comes_to_hold(const ScratchDirectory& directory, std::string_view name,
                   const std::string& wanted) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (directory.read(name) != wanted && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  return directory.read(name) == wanted;
}

// Waits until a writer holds a lock on the file (at most ten seconds).
bool comes_to_be_locked(const std::filesystem::path& path) {
  const int looker = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (looker < 0) return false;
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  bool locked = false;
  while (!locked && steady_clock::now() < deadline) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    locked = ::fcntl(looker, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
    if (!locked) std::this_thread::sleep_for(milliseconds(5));
  }
  ::close(looker);
  return locked;
}

// flock grants an exclusive lock to a descriptor open only for reading: a
// reader that takes one must not keep the run from the file.
TEST(OutputLock, AReadersLockDoesNotHoldTheRunUp) {
  LockedOutput output;
  const int reader = ::open((output.directory / "posts.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_EX), 0);
  RunningKelpix run({"cfg.txt"}, output.options());
  const std::optional<RunResult> result = run.wait_at_most(milliseconds(10000));
  ::close(reader);
  ASSERT_TRUE(result.has_value()) << "the run waited for a reader";
  EXPECT_EQ(result->status, 0);
  EXPECT_EQ(result->output, unhindered_report());
  EXPECT_EQ(output.directory.read("posts.txt"), kBefore + output.log.posts);
  EXPECT_EQ(output.directory.read("said.txt"), "");
}

// Another writer's lock: the run says what it waits for, once, on standard
// error; when the other has written and let go, the posts come after its
// bytes, and the report is what it would have been.
TEST(OutputLock, AnotherWritersLockIsWaitedForAndSaidSo) {
  LockedOutput output;
  const int writer = ::open((output.directory / "posts.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &whole), 0);

  RunningKelpix run({"cfg.txt"}, output.options());
  EXPECT_TRUE(comes_to_hold(output.directory, "said.txt", output.waiting_line()))
      << "standard error holds: " << output.directory.read("said.txt");
  EXPECT_TRUE(run.running()) << "the run waits for the file";
  const std::string theirs = "another writer's post\r\n";
  EXPECT_EQ(::pwrite(writer, theirs.data(), theirs.size(), static_cast<off_t>(kBefore.size())),
            static_cast<ssize_t>(theirs.size()));
  ::close(writer);

  const RunResult result = run.wait();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, unhindered_report()) << "the wait leaves the report as it is";
  EXPECT_EQ(output.directory.read("posts.txt"), kBefore + theirs + output.log.posts);
  EXPECT_EQ(output.directory.read("said.txt"), output.waiting_line());
}

// Two runs on one output: the second says that it waits for the first.
TEST(OutputLock, ASecondRunSaysThatItWaitsForTheFirst) {
  LockedOutput output;
  // The first run's log comes through a FIFO that the test holds open, so
  // the first run keeps the output file as long as the test wants.
  const std::filesystem::path fifo = output.directory / "slow.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  output.directory.write("slow.cfg", config_lines("slow.log", "posts.txt"));
  RunningKelpix first({"slow.cfg"}, in_directory(output.directory.path()));
  const int feed = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(feed, 0);
  ASSERT_TRUE(comes_to_be_locked(output.directory / "posts.txt")) << "the first run takes the file";

  RunningKelpix second({"cfg.txt"}, output.options());
  EXPECT_TRUE(comes_to_hold(output.directory, "said.txt", output.waiting_line()));
  EXPECT_TRUE(second.running());
  const GroupLog slow = group_log(3, "s");
  ASSERT_EQ(::write(feed, slow.log.data(), slow.log.size()), static_cast<ssize_t>(slow.log.size()));
  ::close(feed);
  EXPECT_EQ(first.wait().status, 0);
  EXPECT_EQ(second.wait().status, 0);
  EXPECT_EQ(output.directory.read("posts.txt"), kBefore + slow.posts + output.log.posts);
}

}  // namespace
}  // namespace kelpix::testing
