// Followed runs of the real program, as a service runs them: a writer
// appends sessions a line at a time while the run waits at the log's end;
// the log is rotated by rename and copied and cut back meanwhile; the run
// is stopped by a signal or killed and started again. Every post reaches
// the output once, in order. The waits for a post are for the output to
// hold it, with a long safety net: no time is asserted.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/standard_error.h"
#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBefore = "an old post\r\n \r\n \r\n";

// One session as a writer appends it: its lines, and the post it makes.
struct Session {
  std::vector<std::string> lines;
  std::string post;
};

Session session(const std::string& user) {
  const std::vector<std::string> posted = {user + " ON-LINE", user + " POSTED",
                                           user + " says hello", user + " OFF-LINE"};
  Session made;
  made.lines.push_back("idle " + user);
  std::string post;
  for (const std::string& line : posted) {
    made.lines.push_back(line);
    post += line + "\r\n";
  }
  made.lines.push_back(user + " left");
  made.post = post + " \r\n \r\n";
  return made;
}

// The signal that stops a followed run as a service manager stops it:
// SIGTERM. A program run by a launcher (kelpix.exe under wine) knows only
// SIGINT, which wine turns into Ctrl-C; SIGTERM and SIGHUP end wine itself.
int stop_signal() { return kelpix_launcher().empty() ? SIGTERM : SIGINT; }

// The interruptions that end a followed run with its finish.
std::vector<int> interruption_signals() {
  if (!kelpix_launcher().empty()) return {SIGINT};
  return {SIGINT, SIGTERM, SIGHUP};
}

// Whether `done` comes true within a long safety net.
bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

struct FollowedJob {
  ScratchDirectory directory;
  std::string expected = kBefore;

  FollowedJob() {
    directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
    directory.write("posts.txt", kBefore);
    directory.write("log.txt", "");
  }

  RunOptions options() const {
    RunOptions options = in_directory(directory.path());
    options.output_file = directory / "report.txt";
    options.error_file = directory / "said.txt";
    options.append_errors = true;
    return options;
  }
  std::unique_ptr<RunningKelpix> follow(std::vector<std::string> arguments = {"--resume"}) const {
    arguments.push_back("--follow");
    arguments.push_back("cfg.txt");
    return std::make_unique<RunningKelpix>(arguments, options());
  }
  std::string output() const { return directory.read("posts.txt"); }
  std::string said() const {
    return directory.exists("said.txt") ? directory.read("said.txt") : "";
  }
  // The job's state, in the file named after the config file as the
  // system spells its path (in capitals on Windows); empty while there is
  // none.
  std::string state() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(directory.path())) {
      std::string name = entry.path().filename().string();
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (name == "cfg.txt.state") return directory.read(entry.path().filename().string());
    }
    return {};
  }

  // Appends a line in two writes, as a writer may, the line end last.
  void append_line(const std::string& line, const std::string& file = "log.txt") const {
    std::ofstream log(directory / file, std::ios::binary | std::ios::app);
    log << line.substr(0, line.size() / 2) << std::flush;
    log << line.substr(line.size() / 2) << "\r" << std::flush;
    log << "\n" << std::flush;
  }
  // Appends a session a line at a time; its post is expected.
  void append_session(const std::string& user, const std::string& file = "log.txt") {
    const Session made = session(user);
    for (const std::string& line : made.lines) append_line(line, file);
    expected += made.post;
  }
  // Waits until the output holds every post expected so far.
  bool all_posts_arrive() const {
    return eventually([&] { return output() == expected; });
  }
};

TEST(FollowedRun, EveryPostArrivesOnceInOrderThroughARenameAndACopyCutBack) {
  FollowedJob job;
  const auto running = job.follow();
  for (const char* user : {"a1", "a2", "a3"}) {
    job.append_session(user);
    ASSERT_TRUE(job.all_posts_arrive()) << job.output() << job.said();
  }
  // Rotated by rename: the old log grows a little more before the new one
  // is made, and is read to its end first.
  fs::rename(job.directory / "log.txt", job.directory / "log.txt.1");
  job.append_session("a4", "log.txt.1");
  ASSERT_TRUE(job.all_posts_arrive()) << job.output() << job.said();
  job.directory.write("log.txt", "");
  for (const char* user : {"b1", "b2"}) {
    job.append_session(user);
    ASSERT_TRUE(job.all_posts_arrive()) << job.output() << job.said();
  }
  // Copied and cut back in place, then written anew.
  ASSERT_TRUE(running->wait_until_blocked());
  fs::copy_file(job.directory / "log.txt", job.directory / "log.txt.2");
  fs::resize_file(job.directory / "log.txt", 0);
  for (const char* user : {"c1", "c2"}) {
    job.append_session(user);
    ASSERT_TRUE(job.all_posts_arrive()) << job.output() << job.said();
  }
  running->signal(stop_signal());
  const RunResult stopped = running->wait();
  EXPECT_EQ(stopped.status, 0) << job.said();
  EXPECT_EQ(job.said(), "");
  EXPECT_EQ(job.output(), job.expected);
  // The state covers it all: a resumed run adds nothing.
  const RunResult resumed = run_kelpix({"--resume", "cfg.txt"}, job.options());
  EXPECT_EQ(resumed.status, 0) << job.said();
  EXPECT_EQ(job.output(), job.expected);
}

// Nothing is held back while the run sleeps: once it waits for the log
// again, the post of the session just ended is in the output, and with
// --resume the state covers it.
TEST(FollowedRun, AnEndedSessionsPostIsOnTheDiskBeforeTheRunSleeps) {
  FollowedJob job;
  const auto running = job.follow();
  for (const char* user : {"s1", "s2", "s3"}) {
    job.append_session(user);
    ASSERT_TRUE(eventually([&] { return job.output().size() >= job.expected.size(); }));
    ASSERT_TRUE(running->wait_until_blocked());
    EXPECT_EQ(job.output(), job.expected);
    EXPECT_NE(job.state().find("output-size " + std::to_string(job.expected.size())),
              std::string::npos)
        << job.state();
  }
  running->signal(stop_signal());
  EXPECT_EQ(running->wait().status, 0) << job.said();
}

TEST(FollowedRun, EndsAtEachInterruptionWithItsFinishAndStatusZero) {
  for (const int signal_number : interruption_signals()) {
    SCOPED_TRACE(signal_number);
    FollowedJob job;
    const auto running = job.follow();
    job.append_session("u1");
    ASSERT_TRUE(job.all_posts_arrive()) << job.said();
    ASSERT_TRUE(running->wait_until_blocked());
    running->signal(signal_number);
    EXPECT_EQ(running->wait().status, 0) << job.said();
    EXPECT_NE(job.directory.read("report.txt").find(closing_output()), std::string::npos);
  }
}

TEST(FollowedRun, KilledAndStartedAgainWritesEachPostExactlyOnce) {
  FollowedJob job;
  auto running = job.follow();
  job.append_session("k1");
  job.append_session("k2");
  ASSERT_TRUE(job.all_posts_arrive()) << job.said();
  // Killed with a session half written, and again with none.
  const Session open = session("k3");
  for (std::size_t line = 0; line < 3; ++line) job.append_line(open.lines[line]);
  ASSERT_TRUE(running->wait_until_blocked());
  running->signal(SIGKILL);
  running->wait();
  for (std::size_t line = 3; line < open.lines.size(); ++line) job.append_line(open.lines[line]);
  job.expected += open.post;
  running = job.follow();
  ASSERT_TRUE(job.all_posts_arrive()) << job.output() << job.said();
  job.append_session("k4");
  ASSERT_TRUE(job.all_posts_arrive()) << job.said();
  running->signal(SIGKILL);
  running->wait();
  running = job.follow();
  job.append_session("k5");
  ASSERT_TRUE(job.all_posts_arrive()) << job.output() << job.said();
  running->signal(stop_signal());
  EXPECT_EQ(running->wait().status, 0) << job.said();
  EXPECT_EQ(job.output(), job.expected);
}

TEST(FollowedRun, WithoutResumeBeginsAtTheLogsFirstLineAndKeepsNoState) {
  FollowedJob job;
  job.append_session("f1");
  job.append_session("f2");
  const auto running = job.follow({});
  ASSERT_TRUE(job.all_posts_arrive()) << job.said();
  job.append_session("f3");
  ASSERT_TRUE(job.all_posts_arrive()) << job.said();
  running->signal(SIGINT);
  EXPECT_EQ(running->wait().status, 0) << job.said();
  EXPECT_EQ(job.state(), "");
}

#ifdef KELPIX_FAILING_DISK_SHIM
constexpr const char* kFailingDisk = KELPIX_FAILING_DISK_SHIM;
#else
constexpr const char* kFailingDisk = nullptr;
#endif

// An interruption ends a followed run with its finish; should the finish
// hang (here the disk stops answering as the posts are flushed to it), a
// second interruption ends the process at once.
TEST(FollowedRun, ASecondInterruptionEndsAFinishThatHangsAtOnce) {
  if (kFailingDisk == nullptr || !kelpix_launcher().empty()) {
    GTEST_SKIP() << "a native build loads the failing disk";
  }
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    FollowedJob job;
    RunOptions options = job.options();
    const std::string stalled = (job.directory / "stalled").string();
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.environment = {
        std::string("LD_PRELOAD=") + kFailingDisk,
        "KELPIX_FAIL_PATH=" + fs::canonical(job.directory / "posts.txt").string(),
        "KELPIX_FAIL_CALLS=fdatasync,fsync",
        "KELPIX_FAIL_ERROR=STALL",
        "KELPIX_FAIL_WHEN=" + stalled,
        std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"};
    RunningKelpix running({"--resume", "--follow", "cfg.txt"}, options);
    job.append_session("h1");
    ASSERT_TRUE(job.all_posts_arrive()) << job.said();
    ASSERT_TRUE(running.wait_until_blocked());
    job.directory.write("stalled", "");
    running.signal(signal_number);
    // The finish flushes the output to the disk, which never answers.
    EXPECT_FALSE(running.wait_at_most(300ms).has_value()) << "the finish did not hang";
    running.signal(signal_number);
    const std::optional<RunResult> ended = running.wait_at_most(10s);
    ASSERT_TRUE(ended.has_value()) << "a second interruption did not end the run";
    EXPECT_EQ(ended->killed_by, signal_number);
    EXPECT_EQ(job.output(), job.expected);
  }
}

// A session that is still open when the log is rotated ends in the new
// log: its post is made of the lines of both, once, whichever way the log
// went (the old file renamed, deleted while the run still holds it, or
// copied and cut back).
struct Rotation {
  const char* name;
  std::function<void(const FollowedJob&)> rotate;
};

void PrintTo(const Rotation& rotation, std::ostream* out) { *out << rotation.name; }

class FollowedRotation : public ::testing::TestWithParam<Rotation> {};

TEST_P(FollowedRotation, ASessionOpenAcrossItIsPostedWholeOnce) {
  FollowedJob job;
  const auto running = job.follow();
  job.append_session("r1");
  ASSERT_TRUE(job.all_posts_arrive()) << job.output() << job.said();
  const Session spanning = session("r2");
  for (std::size_t line = 0; line < 3; ++line) job.append_line(spanning.lines[line]);
  ASSERT_TRUE(running->wait_until_blocked());
  GetParam().rotate(job);
  for (std::size_t line = 3; line < spanning.lines.size(); ++line) {
    job.append_line(spanning.lines[line]);
  }
  job.expected += spanning.post;
  ASSERT_TRUE(job.all_posts_arrive()) << job.output() << job.said();
  job.append_session("r3");
  ASSERT_TRUE(job.all_posts_arrive()) << job.output() << job.said();
  running->signal(stop_signal());
  EXPECT_EQ(running->wait().status, 0) << job.said();
  EXPECT_EQ(job.said(), "");
  EXPECT_EQ(job.output(), job.expected);
  const RunResult resumed = run_kelpix({"--resume", "cfg.txt"}, job.options());
  EXPECT_EQ(resumed.status, 0) << job.said();
  EXPECT_EQ(job.output(), job.expected);
}

// An interruption that comes while a followed run is still reading (here
// held at a write of its report to a pipe that nobody reads) ends it as one
// that comes while it waits: with its finish and status 0, its work
// recorded, so the next run writes the rest once.
TEST(FollowedRun, AnInterruptionWhileItReadsEndsItAsAtTheLogsEnd) {
  FollowedJob job;
  std::string log;
  std::string posts;
  for (int number = 0; number < 4000; ++number) {
    const Session made = session("p" + std::to_string(number));
    for (const std::string& line : made.lines) log += line + "\r\n";
    posts += made.post;
  }
  job.directory.write("log.txt", log);
  RunOptions options = job.options();
  options.output_file.clear();
  RunningKelpix running({"--resume", "--follow", "cfg.txt"}, options);
  ASSERT_TRUE(running.wait_until_output_is_full()) << "the run ended first";
  running.signal(stop_signal());
  const RunResult stopped = running.wait();
  EXPECT_EQ(stopped.status, 0) << job.said();
  EXPECT_NE(stopped.output.find(closing_output()), std::string::npos);
  const std::string written = job.output();
  EXPECT_LT(written.size(), kBefore.size() + posts.size()) << "the whole log was read first";
  EXPECT_EQ(written, (kBefore + posts).substr(0, written.size())) << "not whole posts";
  const RunResult resumed = run_kelpix({"--resume", "cfg.txt"}, job.options());
  EXPECT_EQ(resumed.status, 0) << job.said();
  EXPECT_TRUE(job.output() == kBefore + posts) << "a post lost or written twice";
}

// A writer goes on appending to the log it has open for a moment after
// the rotation made the new log (until it is told to open that one): what
// it writes there meanwhile is read before the new log.
TEST(FollowedRun, AWriterStillAppendingToTheRenamedLogForAMomentLosesNothing) {
  FollowedJob job;
  const auto running = job.follow();
  job.append_session("m1");
  ASSERT_TRUE(job.all_posts_arrive()) << job.said();
  ASSERT_TRUE(running->wait_until_blocked());
  fs::rename(job.directory / "log.txt", job.directory / "log.txt.1");
  job.directory.write("log.txt", "");
  std::this_thread::sleep_for(100ms);
  job.append_session("m2", "log.txt.1");
  job.append_session("m3");
  ASSERT_TRUE(job.all_posts_arrive()) << job.output() << job.said();
  running->signal(stop_signal());
  EXPECT_EQ(running->wait().status, 0) << job.said();
  EXPECT_EQ(job.output(), job.expected);
}

// Killed while a session open across a rename is still open in the new
// log, and started again: the old log is found by its identity and read
// again from before the session, so its post is written whole and once.
TEST(FollowedRun, KilledInASessionOpenAcrossARenameWritesItWholeOnceWhenStartedAgain) {
  FollowedJob job;
  auto running = job.follow();
  job.append_session("w1");
  ASSERT_TRUE(job.all_posts_arrive()) << job.said();
  const Session spanning = session("w2");
  for (std::size_t line = 0; line < 3; ++line) job.append_line(spanning.lines[line]);
  ASSERT_TRUE(running->wait_until_blocked());
  fs::rename(job.directory / "log.txt", job.directory / "log.txt.1");
  job.directory.write("log.txt", "");
  job.append_line(spanning.lines[3]);
  ASSERT_TRUE(running->wait_until_blocked());
  running->signal(SIGKILL);
  running->wait();
  for (std::size_t line = 4; line < spanning.lines.size(); ++line) {
    job.append_line(spanning.lines[line]);
  }
  job.expected += spanning.post;
  running = job.follow();
  ASSERT_TRUE(job.all_posts_arrive()) << job.output() << job.said();
  job.append_session("w3");
  ASSERT_TRUE(job.all_posts_arrive()) << job.output() << job.said();
  running->signal(stop_signal());
  EXPECT_EQ(running->wait().status, 0) << job.said();
  EXPECT_EQ(job.output(), job.expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FollowedRotation,
                         ::testing::Values(Rotation{"Renamed",
                                                    [](const FollowedJob& job) {
                                                      fs::rename(job.directory / "log.txt",
                                                                 job.directory / "log.txt.1");
                                                      job.directory.write("log.txt", "");
                                                    }},
                                           Rotation{"DeletedAndMadeAgain",
                                                    [](const FollowedJob& job) {
                                                      fs::remove(job.directory / "log.txt");
                                                      job.directory.write("log.txt", "");
                                                    }},
                                           Rotation{"DeletedThenMadeAgainLater",
                                                    [](const FollowedJob& job) {
                                                      fs::remove(job.directory / "log.txt");
                                                      std::this_thread::sleep_for(50ms);
                                                      job.directory.write("log.txt", "");
                                                    }},
                                           Rotation{"CopiedAndCutBack",
                                                    [](const FollowedJob& job) {
                                                      fs::copy_file(job.directory / "log.txt",
                                                                    job.directory / "log.txt.1");
                                                      fs::resize_file(job.directory / "log.txt", 0);
                                                    }}),
                         [](const ::testing::TestParamInfo<Rotation>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kelpix::testing
