// Interruptions while the run waits for the system, not for itself: a log
// that never gives a byte or never ends a line, an output that never takes
// one. Each ends at once with the end actions done and 128 + the signal's
// number, and the output file holds whole posts only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

using namespace std::chrono_literals;

// Far longer than an interrupted run needs; only a run that hangs reaches it.
constexpr auto kEndLimit = 5s;

const std::string kPost = crlf_lines({"a ON-LINE", "b POSTED", "c OFF-LINE"}) + " \r\n \r\n";

// A log of many posts, far more than a pipe holds.
std::string many_posts(int count) {
  std::string log;
  for (int post = 0; post < count; ++post) log += kPost.substr(0, kPost.size() - 6);
  return log;
}

// The FIFO stays open for reading and writing in the test, so the run's own
// open never waits and the run waits in the read of what follows.
class FifoWriter {
 public:
  FifoWriter() = default;
  ~FifoWriter() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  void open_and_write(const std::filesystem::path& fifo, std::string_view bytes) {
    descriptor_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor_, 0);
    ASSERT_EQ(write(descriptor_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int descriptor_ = -1;
};

// One way to keep the run waiting. `prepare` makes the files in the
// directory; what the output file must hold afterwards is `posts_after`.
struct Wait {
  const char* name;
  std::function<void(const ScratchDirectory&, FifoWriter&)> prepare;
  std::string posts_after;
  // Where the report goes: into a pipe that the test leaves unread (and
  // the wait is to write there), or into a file.
  bool report_is_captured = false;
  // The run never waits: it works for ever, through bytes that never end a line.
  bool busy = false;
};

const Wait kWaits[] = {
    // open() of a FIFO waits for a writer.
    {"LogFifoWithoutWriter",
     [](const ScratchDirectory& directory, FifoWriter&) {
       ASSERT_EQ(mkfifo((directory / "log.fif").c_str(), 0600), 0);
       directory.write("cfg.txt", config_lines("log.fif", "posts.txt"));
     },
     ""},
    // A block has begun and its next line never comes: the block is not a
    // post yet, so nothing of it is written.
    {"LogFifoQuietInABlock",
     [](const ScratchDirectory& directory, FifoWriter& fifo_writer) {
       ASSERT_EQ(mkfifo((directory / "log.fif").c_str(), 0600), 0);
       directory.write("cfg.txt", config_lines("log.fif", "posts.txt"));
       fifo_writer.open_and_write(directory / "log.fif", crlf_lines({"a ON-LINE", "b POSTED"}));
     },
     ""},
    // A whole post has been read, then the log goes quiet: the post is kept.
    {"LogFifoQuietAfterAPost",
     [](const ScratchDirectory& directory, FifoWriter& fifo_writer) {
       ASSERT_EQ(mkfifo((directory / "log.fif").c_str(), 0600), 0);
       directory.write("cfg.txt", config_lines("log.fif", "posts.txt"));
       fifo_writer.open_and_write(directory / "log.fif",
                                  kPost.substr(0, kPost.size() - 6) + "d\r\n");
     },
     kPost},
    // The zero device gives NULs for ever, and NULs are dropped: a line
    // that never ends.
    {"LogThatNeverEndsALine",
     [](const ScratchDirectory& directory, FifoWriter&) {
       directory.write("cfg.txt", config_lines("C:\\DEV\\ZERO", "posts.txt"));
     },
     "", false, true},
    // The output file is a FIFO that nobody reads: it fills and the write waits.
    {"OutputFifoWithoutReader",
     [](const ScratchDirectory& directory, FifoWriter&) {
       ASSERT_EQ(mkfifo((directory / "posts.fif").c_str(), 0600), 0);
       directory.write("log.txt", many_posts(20000));
       directory.write("cfg.txt", config_lines("log.txt", "posts.fif"));
     },
     ""},
    // Standard output is a pipe that nobody reads.
    {"FullStandardOutput",
     [](const ScratchDirectory& directory, FifoWriter&) {
       directory.write("log.txt", many_posts(20000));
       directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
     },
     "", true},
};

class BlockedRun : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(BlockedRun, EndsAtOnceOnAnInterruption) {
  const Wait& wait = kWaits[std::get<0>(GetParam())];
  const int signal_number = std::get<1>(GetParam());
  ScratchDirectory directory;
  FifoWriter fifo_writer;
  wait.prepare(directory, fifo_writer);
  if (::testing::Test::HasFatalFailure()) return;

  RunOptions options = in_directory(directory.path());
  if (!wait.report_is_captured) options.output_file = directory / "report.txt";
  RunningKelpix run({"cfg.txt"}, options);
  if (wait.busy) {
    // It works through NULs once the output file is open.
    for (int waited = 0; waited < 2000 && !directory.exists("posts.txt"); ++waited) {
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(100ms);
  } else {
    ASSERT_TRUE(run.wait_until_blocked());
  }
  run.signal(signal_number);
  const std::optional<RunResult> result = run.wait_at_most(kEndLimit);

  ASSERT_TRUE(result.has_value()) << "still waiting after the signal";
  EXPECT_EQ(result->killed_by, 0) << "it ends by itself, its end actions done";
  EXPECT_EQ(result->status, 128 + signal_number);
  const std::string report =
      wait.report_is_captured ? result->output : directory.read("report.txt");
  EXPECT_EQ(report.find("no more message posts"), std::string::npos);
  const std::string written = directory.read("posts.txt");
  if (wait.report_is_captured) {
    // Some posts went out before the pipe filled; those are whole.
    std::string whole_posts;
    while (whole_posts.size() < written.size()) whole_posts += kPost;
    EXPECT_EQ(written, whole_posts);
  } else {
    EXPECT_EQ(written, wait.posts_after);
  }
}

// A run that waits for its log has written its report so far: the
// report's batch does not wait for the next line to come.
TEST(WaitingRun, HasWrittenItsReportSoFar) {
  ScratchDirectory directory;
  FifoWriter fifo_writer;
  ASSERT_EQ(mkfifo((directory / "log.fif").c_str(), 0600), 0);
  directory.write("cfg.txt", config_lines("log.fif", "posts.txt"));
  fifo_writer.open_and_write(directory / "log.fif", kPost.substr(0, kPost.size() - 6));
  RunOptions options = in_directory(directory.path());
  options.output_file = directory / "report.txt";
  RunningKelpix run({"cfg.txt"}, options);
  ASSERT_TRUE(run.wait_until_blocked());
  EXPECT_EQ(directory.read("report.txt"), heading_output() + "1found message post # 1 \r\n");
}

std::string case_name(const ::testing::TestParamInfo<BlockedRun::ParamType>& info) {
  return std::string(kWaits[std::get<0>(info.param)].name) + "_" +
         sigabbrev_np(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Waits, BlockedRun,
                         ::testing::Combine(::testing::Range(0,
                                                             static_cast<int>(std::size(kWaits))),
                                            ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT)),
                         case_name);

}  // namespace
}  // namespace kelpix::testing
