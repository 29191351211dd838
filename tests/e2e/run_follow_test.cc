// Followed runs of the real program, as a service runs them: a writer
// appends sessions a line at a time while the run waits at the log's end;
// the log is rotated by rename and copied and cut back meanwhile; the run
// is stopped by a signal or killed and started again. Every post reaches
// the output once, in order. The waits for a post are for the output to
// hold it, with a long safety net: no time is asserted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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
    const std::string said = (directory / "said.txt").string();
    options.in_child = [said] {
      const int error_output = ::open(said.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (error_output >= 0) ::dup2(error_output, STDERR_FILENO);
    };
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

}  // namespace
}  // namespace kelpix::testing
