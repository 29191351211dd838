// Resumed runs of the real program, as a nightly job meets them: a log that
// grows between runs and is cut anywhere, rotated by rename or copied and
// cut back, replaced or deleted; a run killed at any moment; a state file
// that cannot be read or written; two runs of one job at once. After every
// run the output holds the posts of the blocks ended so far, each once, in
// order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

const std::string kBefore = "an old post\r\n \r\n \r\n";

// A log of sessions, each a post of a few lines between plain lines, and
// where each post's block ends in it (after its OFF-LINE line's end).
struct SessionLog {
  std::string log;
  std::vector<std::string> posts;
  std::vector<std::size_t> post_ends;
};

SessionLog session_log(int sessions, const std::string& tag, int lines_per_post = 3) {
  SessionLog made;
  for (int n = 1; n <= sessions; ++n) {
    const std::string user = tag + std::to_string(n);
    std::string post = user + " ON-LINE\r\n" + user + " POSTED\r\n";
    for (int line = 0; line < lines_per_post; ++line) {
      post += user + " says " + std::to_string(line) + "\r\n";
    }
    post += user + " OFF-LINE\r\n";
    made.log += "idle " + user + "\r\n" + post;
    made.post_ends.push_back(made.log.size());
    made.log += user + " left\r\n";
    made.posts.push_back(post + " \r\n \r\n");
  }
  return made;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The output after the first `count` posts.
std::string output_with(const SessionLog& log, std::size_t count) {
  std::string output = kBefore;
  for (std::size_t index = 0; index < count; ++index) output += log.posts[index];
  return output;
}

// A job's scratch folder: its config, its log and its output; standard
// error of each run goes to said.txt.
struct Job {
  ScratchDirectory directory;

  Job() {
    directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
    directory.write("posts.txt", kBefore);
    directory.write("log.txt", "");
  }

  RunOptions options() const {
    RunOptions options = in_directory(directory.path());
    options.error_file = directory / "said.txt";
    return options;
  }
  RunResult run(const std::vector<std::string>& options = {}) const {
    std::vector<std::string> arguments = {"--resume"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("cfg.txt");
    return run_kelpix(arguments, this->options());
  }
  void append(const std::string& name, const std::string& bytes) const {
    directory.write(name, directory.read(name) + bytes);
  }
  std::string output() const { return directory.read("posts.txt"); }
  std::string said() const {
    return directory.exists("said.txt") ? directory.read("said.txt") : "";
  }
};

TEST(ResumedRun, ALogGrownInAppendsCutAnywhereGetsEachEndedPostOnce) {
  const SessionLog log = session_log(12, "u");
  Job job;
  std::mt19937 random(2027);
  std::size_t length = 0;
  std::vector<std::size_t> cuts;
  // Between a CR and its LF in every third post; anywhere in the others.
  for (std::size_t index = 0; index < log.post_ends.size(); index += 3) {
    cuts.push_back(log.post_ends[index] - 1);
  }
  while (cuts.size() < 30) {
    cuts.push_back(std::uniform_int_distribution<std::size_t>(1, log.log.size() - 1)(random));
  }
  cuts.push_back(log.log.size());
  std::sort(cuts.begin(), cuts.end());
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE("the log cut after byte " + std::to_string(cut));
    job.append("log.txt", log.log.substr(length, cut - length));
    length = cut;
    const RunResult result = job.run();
    EXPECT_EQ(result.status, 0) << job.said();
    const std::size_t ended = static_cast<std::size_t>(
        std::upper_bound(log.post_ends.begin(), log.post_ends.end(), cut) - log.post_ends.begin());
    ASSERT_EQ(job.output(), output_with(log, ended));
  }
  EXPECT_EQ(job.output(), output_with(log, log.posts.size()));
}

TEST(ResumedRun, GoesOnWithTheLogsOwnLineNumbersAndThePostNumbers) {
  const SessionLog log = session_log(2, "u");
  Job job;
  job.append("log.txt", log.log.substr(0, log.post_ends[0] + 1));
  ASSERT_EQ(job.run().status, 0);
  job.append("log.txt", log.log.substr(log.post_ends[0] + 1));
  const RunResult second = job.run();
  ASSERT_EQ(second.status, 0);
  // The first post ended on line 7; the second run shows lines 8 to 16 and
  // the post found as the job's second.
  EXPECT_NE(second.output.find("8"), std::string::npos);
  EXPECT_NE(second.output.find("found message post # 2 "), std::string::npos) << second.output;
  EXPECT_EQ(second.output.find("found message post # 1 "), std::string::npos);
  EXPECT_EQ(job.output(), output_with(log, 2));
}

TEST(ResumedRun, WithoutItEveryRunReadsTheWholeLogAgain) {
  const SessionLog log = session_log(2, "u");
  Job job;
  job.directory.write("log.txt", log.log);
  ASSERT_EQ(run_kelpix({"cfg.txt"}, job.options()).status, 0);
  ASSERT_EQ(run_kelpix({"cfg.txt"}, job.options()).status, 0);
  EXPECT_EQ(job.output(), output_with(log, 2) + log.posts[0] + log.posts[1]);
  EXPECT_FALSE(job.directory.exists("cfg.txt.state"));
}

TEST(ResumedRun, ARotatedLogIsFinishedAndAnOlderOneBesideItIsNotRead) {
  const SessionLog old_log = session_log(3, "a");
  const SessionLog new_log = session_log(2, "b");
  const SessionLog older = session_log(2, "z");
  Job job;
  job.directory.write("log.txt.2", older.log);
  // The first run sees the old log's first post and the start of its second.
  job.directory.write("log.txt", old_log.log.substr(0, old_log.post_ends[0] + 5));
  ASSERT_EQ(job.run().status, 0);
  job.directory.write("log.txt", old_log.log);
  std::filesystem::rename(job.directory / "log.txt", job.directory / "log.txt.1");
  job.directory.write("log.txt", new_log.log);
  const RunResult result = job.run();
  EXPECT_EQ(result.status, 0) << job.said();
  std::string expected = output_with(old_log, 3);
  for (const std::string& post : new_log.posts) expected += post;
  EXPECT_EQ(job.output(), expected);
  // And the next run goes on in the new log.
  job.append("log.txt", "idle\r\n");
  ASSERT_EQ(job.run().status, 0);
  EXPECT_EQ(job.output(), expected);
}

// A session open when the log was rotated goes on in the new log: the run
// that reads both writes its post whole, with the lines of each, and the
// new log's lines are counted from its start.
TEST(ResumedRun, ASessionOpenAcrossARotationIsPostedWholeWithTheLinesOfBoth) {
  Job job;
  const std::vector<std::string> state = {"--state=job.state"};
  job.directory.write("log.txt", "idle\r\nu ON-LINE\r\nu POSTED\r\n");
  ASSERT_EQ(job.run(state).status, 0);
  EXPECT_EQ(job.output(), kBefore);
  std::filesystem::rename(job.directory / "log.txt", job.directory / "log.txt.1");
  job.directory.write("log.txt", "u says hello\r\nu OFF-LINE\r\nidle\r\n");
  const RunResult result = job.run(state);
  EXPECT_EQ(result.status, 0) << job.said();
  const std::string post = "u ON-LINE\r\nu POSTED\r\nu says hello\r\nu OFF-LINE\r\n \r\n \r\n";
  EXPECT_EQ(job.output(), kBefore + post);
  // The new log's own lines are counted: the next run goes on after its third.
  job.append("log.txt", "v ON-LINE\r\nv POSTED\r\nv OFF-LINE\r\n");
  const RunResult next = job.run(state);
  EXPECT_EQ(next.status, 0) << job.said();
  EXPECT_EQ(job.output(), kBefore + post + "v ON-LINE\r\nv POSTED\r\nv OFF-LINE\r\n \r\n \r\n");
  EXPECT_NE(job.directory.read("job.state").find("line 6"), std::string::npos)
      << job.directory.read("job.state");
}

TEST(ResumedRun, ALogCopiedAndCutBackIsFinishedFromTheCopy) {
  const SessionLog old_log = session_log(3, "a");
  const SessionLog new_log = session_log(1, "b");
  Job job;
  job.directory.write("log.txt", old_log.log.substr(0, old_log.post_ends[1] + 3));
  ASSERT_EQ(job.run().status, 0);
  ASSERT_EQ(job.output(), output_with(old_log, 2));
  // Copied whole, then the log emptied and written anew in place.
  job.directory.write("log.txt.1", old_log.log);
  job.directory.write("log.txt", new_log.log);
  const RunResult result = job.run();
  EXPECT_EQ(result.status, 0) << job.said();
  EXPECT_EQ(job.output(), output_with(old_log, 3) + new_log.posts[0]);
}

TEST(ResumedRun, ALogReplacedByAnotherOrDeletedSaysItsRestWasNotFound) {
  for (const bool deleted_first : {false, true}) {
    SCOPED_TRACE(deleted_first ? "deleted, then a new log" : "replaced by an unrelated file");
    const SessionLog old_log = session_log(2, "a");
    const SessionLog new_log = session_log(2, "b");
    Job job;
    job.directory.write("log.txt", old_log.log.substr(0, old_log.post_ends[0] + 3));
    ASSERT_EQ(job.run().status, 0);
    if (deleted_first) {
      std::filesystem::remove(job.directory / "log.txt");
      const RunResult missing = job.run();
      EXPECT_EQ(missing.status, 1);
      EXPECT_EQ(job.output(), output_with(old_log, 1));
    }
    std::filesystem::remove(job.directory / "log.txt");
    job.directory.write("log.txt", new_log.log);
    const RunResult result = job.run();
    EXPECT_EQ(result.status, 1);
    const std::string line = "the rest of the earlier log was not found\r\n";
    const std::size_t said = result.output.find(line);
    ASSERT_NE(said, std::string::npos) << result.output;
    // Said before the new log's first line is shown.
    EXPECT_LT(said, result.output.find("found message post"));
    // Named as the system spells it (in capitals on Windows).
    EXPECT_NE(lower(job.said()).find("the rest of the earlier log "), std::string::npos)
        << job.said();
    EXPECT_NE(lower(job.said()).find("log.txt was not found"), std::string::npos) << job.said();
    EXPECT_EQ(job.output(), output_with(old_log, 1) + new_log.posts[0] + new_log.posts[1]);
  }
}

TEST(ResumedRun, AStateThatCannotBeReadEndsTheRunBeforeTheLogIsRead) {
  const SessionLog log = session_log(2, "u");
  const std::vector<std::string> states = {
      "kelpix-state 2\nlog-identity 1 1\n",  // another version
      "not a state at all",
      std::string(5000, 'x'),
  };
  for (const std::string& state : states) {
    Job job;
    job.directory.write("log.txt", log.log);
    job.directory.write("cfg.txt.state", state);
    const RunResult result = job.run();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(job.output(), kBefore) << "the output untouched";
    EXPECT_EQ(job.directory.read("cfg.txt.state"), state) << "the state untouched";
    // The file named as the system spells it (in capitals on Windows), and why.
    EXPECT_NE(lower(job.said()).find("cfg.txt.state: "), std::string::npos) << job.said();
    EXPECT_EQ(result.output.find("found message post"), std::string::npos);
  }
}

TEST(ResumedRun, TheStateFileMayBeNamed) {
  const SessionLog log = session_log(2, "u");
  Job job;
  std::filesystem::create_directory(job.directory / "jobs");
  job.directory.write("log.txt", log.log);
  const std::string state = (job.directory / "jobs" / "Nightly.state").string();
  ASSERT_EQ(job.run({"--state=" + state}).status, 0);
  ASSERT_EQ(job.run({"--state=" + state}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(state));
  EXPECT_FALSE(job.directory.exists("cfg.txt.state"));
  EXPECT_EQ(job.output(), output_with(log, 2));
  // An empty name names no file.
  const RunResult empty = job.run({"--state="});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(job.output(), output_with(log, 2));
}

TEST(ResumedRun, AStateFolderThatCannotBeWrittenEndsTheRunBeforeTheLogIsRead) {
  if (!anyone_may_run(kelpix_binary())) GTEST_SKIP() << "nobody may not run the binary";
  const SessionLog log = session_log(2, "u");
  Job job;
  const auto everyone = std::filesystem::perms::all;
  std::filesystem::permissions(job.directory.path(), everyone);
  std::filesystem::create_directory(job.directory / "ro");
  job.directory.write("log.txt", log.log);
  for (const char* name : {"log.txt", "posts.txt", "cfg.txt"}) {
    std::filesystem::permissions(job.directory / name, everyone);
  }
  std::filesystem::permissions(job.directory / "ro", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec |
                                                         std::filesystem::perms::others_read |
                                                         std::filesystem::perms::others_exec);
  RunOptions options = job.options();
  const std::string said = (job.directory / "said.txt").string();
  job.directory.write("said.txt", "");
  std::filesystem::permissions(said, everyone);
  RunOptions as_nobody = in_directory(job.directory.path());
  run_as_nobody(as_nobody);
  const auto become_nobody = as_nobody.in_child;
  // Standard error is opened before the run becomes nobody.
  options.in_child = [become_nobody] {
    if (::geteuid() == 0) become_nobody();
  };
  const RunResult result = run_kelpix(
      {"--resume", "--state=" + (job.directory / "ro" / "job.state").string(), "cfg.txt"}, options);
  if (result.status == kCouldNotBecomeNobody) GTEST_SKIP() << "cannot become nobody";
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(job.output(), kBefore);
  EXPECT_NE(job.directory.read("said.txt").find("job.state"), std::string::npos)
      << job.directory.read("said.txt");
}

// A log long enough that a run takes a while, so a kill lands inside it.
TEST(ResumedRun, KilledAtAnyMomentThenRunOnceMoreEveryPostOnce) {
  const SessionLog log = session_log(20000, "k", 6);
  Job job;
  std::mt19937 random(99);
  std::size_t length = 0;
  const std::size_t step = log.log.size() / 8;
  // The kills that came before the run's end (some come after it, and the
  // run finished).
  int killed_inside = 0;
  for (int round = 0; round < 8; ++round) {
    const std::size_t cut = round == 7 ? log.log.size() : length + step + (random() % 977);
    job.append("log.txt", log.log.substr(length, cut - length));
    length = cut;
    for (int kill = 0; kill < 6; ++kill) {
      RunOptions options = job.options();
      options.output_file = job.directory / "report.txt";
      RunningKelpix running({"--resume", "--quiet", "cfg.txt"}, options);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
      running.signal(SIGKILL);
      if (running.wait().killed_by == SIGKILL) ++killed_inside;
    }
    const RunResult result = job.run({"--quiet"});
    ASSERT_EQ(result.status, 0) << job.said();
    const std::size_t ended = static_cast<std::size_t>(
        std::upper_bound(log.post_ends.begin(), log.post_ends.end(), length) -
        log.post_ends.begin());
    ASSERT_EQ(job.output(), output_with(log, ended)) << "round " << round;
  }
  EXPECT_GT(killed_inside, 0) << "no kill came inside a run";
}

// The offset that the job's state records.
std::uint64_t recorded_offset(const Job& job) {
  const std::string state = job.directory.read("cfg.txt.state");
  const std::size_t at = state.find("\noffset ");
  return at == std::string::npos ? 0 : std::stoull(state.substr(at + 8));
}

TEST(ResumedRun, AnInterruptedRunRecordsItsWorkAndTheNextGoesOnFromThere) {
  const SessionLog log = session_log(200000, "i", 6);
  Job job;
  job.directory.write("log.txt", log.log);
  RunOptions options = job.options();
  options.output_file = job.directory / "report.txt";
  RunningKelpix running({"--resume", "--quiet", "cfg.txt"}, options);
  // Once it has written posts.
  while (std::filesystem::file_size(job.directory / "posts.txt") < 100000 && running.running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  running.signal(SIGINT);
  const RunResult interrupted = running.wait();
  if (interrupted.status == 0) GTEST_SKIP() << "the run ended before the interruption";
  EXPECT_EQ(interrupted.status, interrupted_status(SIGINT));
  const std::uint64_t offset = recorded_offset(job);
  EXPECT_GT(offset, 0u) << "the work so far is recorded: " << job.said();
  EXPECT_LT(offset, log.log.size());
  // The state covers the posts on the disk, no more and no fewer.
  const std::size_t covered = static_cast<std::size_t>(
      std::upper_bound(log.post_ends.begin(), log.post_ends.end(), offset) - log.post_ends.begin());
  EXPECT_EQ(job.output(), output_with(log, covered));
  ASSERT_EQ(job.run({"--quiet"}).status, 0) << job.said();
  EXPECT_EQ(job.output(), output_with(log, log.posts.size()));
}

TEST(ResumedRun, TwoRunsOfOneJobAtOnceWriteEachPostOnce) {
  const SessionLog log = session_log(20000, "t", 6);
  Job job;
  job.directory.write("log.txt", log.log);
  RunOptions options = job.options();
  options.output_file = job.directory / "report.txt";
  RunningKelpix first({"--resume", "--quiet", "cfg.txt"}, options);
  options.output_file = job.directory / "report2.txt";
  RunningKelpix second({"--resume", "--quiet", "cfg.txt"}, options);
  EXPECT_EQ(first.wait().status, 0);
  EXPECT_EQ(second.wait().status, 0);
  EXPECT_EQ(job.output(), output_with(log, log.posts.size()));
  ASSERT_EQ(job.run({"--quiet"}).status, 0);
  EXPECT_EQ(job.output(), output_with(log, log.posts.size()));
}

}  // namespace
}  // namespace kelpix::testing
