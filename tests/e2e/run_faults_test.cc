// Faults through the real binary: an output file that cannot be written, a
// disk that fills up, and an interruption in the middle of the log.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/small_file_system.h"

namespace kelpix::testing {
namespace {

// A log of `groups` groups of ten lines: a post of four lines and a dropped
// block among plain lines. Every post has the same length, so a cut between
// two posts is easy to see.
struct GroupLog {
  std::string log;
  std::string posts;  // the output file of a whole run
  std::size_t post_bytes = 0;
};

GroupLog group_log(int groups) {
  GroupLog result;
  for (int group = 0; group < groups; ++group) {
    char user[16];
    std::snprintf(user, sizeof user, "u%06d", group);
    const std::string u(user);
    const std::string post = crlf_lines({u + " ON-LINE from 10.0.0.1", u + " reads /forum/12",
                                         u + " message POSTED to board 3", u + " OFF-LINE"}) +
                             " \r\n \r\n";
    result.log += crlf_lines({"system: idle"}) + post.substr(0, post.size() - 6) +
                  crlf_lines({"guest GET /help", u + " on-line again", u + " views /news",
                              u + " off-line", "system: cache flushed"});
    result.posts += post;
    result.post_bytes = post.size();
  }
  return result;
}

std::string found(int post) { return "found message post # " + std::to_string(post) + " \r\n"; }

TEST(FaultRun, PostsAreNumberedOnWhenNothingCanBeWritten) {
  ScratchDirectory directory;
  directory.write("log.txt", group_log(3).log);
  directory.write("cfg.txt", "log.txt\r\n\r\n");
  const RunResult result = run_kelpix({"cfg.txt"}, in_directory(directory.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, heading_output() + "12" + found(1) + "6710" + "1112" + found(2) +
                               "161720" + "2122" + found(3) + "262730" + closing_output());
}

// The disk fills up while posts are written: what reached the file is the
// posts before, byte for byte, and the run still ends as every run does.
TEST(FaultRun, FullDiskLosesNothingWrittenBefore) {
  ScratchDirectory directory;
  SmallFileSystem small(directory / "full");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  const GroupLog log = group_log(2000);  // 2000 posts, far more than 64 KiB
  directory.write("log.txt", log.log);
  directory.write("cfg.txt", config_lines("log.txt", "full\\posts.txt"));

  const RunResult result = run_kelpix({"cfg.txt"}, in_directory(directory.path()));

  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find(found(2000)), std::string::npos) << "every post is reported";
  EXPECT_TRUE(result.output.ends_with(closing_output()));
  const std::string written = directory.read("full/posts.txt");
  EXPECT_GE(written.size(), 32u * 1024) << "the posts before the disk filled are there";
  EXPECT_LT(written.size(), log.posts.size());
  EXPECT_EQ(written, log.posts.substr(0, written.size()));
}

// A long post whose lines past the 1000th wait in a temporary file that
// fills up: the post is written as far as the file kept it, in order, with
// no line in another's place, and the run goes on.
TEST(FaultRun, FullTemporaryFileShortensTheLongPostOnly) {
  ScratchDirectory directory;
  SmallFileSystem small(directory / "tmp");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  std::vector<std::string> block{"user1 ON-LINE"};
  for (int index = 2; index < 4000; ++index) {
    block.push_back("user1 line " + std::to_string(index) + (index == 2 ? " POSTED " : " ") +
                    std::string(60, 'x'));
  }
  block.push_back("user1 OFF-LINE");
  const std::string after = crlf_lines({"ON-LINE", "POSTED", "OFF-LINE"});
  directory.write("log.txt", crlf_lines(block) + after);
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));

  const RunResult result = run_kelpix(
      {"cfg.txt"}, RunOptions{directory.path(), {}, {"TMPDIR=" + (directory / "tmp").string()}});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            heading_output() + "1" + found(1) + "4001" + found(2) + closing_output());
  const std::string written = directory.read("posts.txt");
  const std::string tail = " \r\n \r\n" + after + " \r\n \r\n";
  ASSERT_TRUE(written.ends_with(tail));
  const std::string long_post = written.substr(0, written.size() - tail.size());
  const std::string whole = crlf_lines(block);
  EXPECT_EQ(long_post, whole.substr(0, long_post.size())) << "the lines kept, in order";
  EXPECT_GT(long_post.size(), crlf_lines({block.begin(), block.begin() + 1000}).size());
  EXPECT_LT(long_post.size(), whole.size());
}

// An interruption while the scan works (SIGINT, SIGTERM, SIGHUP): the run
// ends at once with 128 + the signal's number, and the output file holds
// whole posts only, each exactly as a full run writes it.
class InterruptedRun : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedRun, LeavesWholePosts) {
  const int signal_number = GetParam();
  ScratchDirectory directory;
  const GroupLog log = group_log(60000);
  directory.write("log.txt", log.log);
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));

  // Standard output is a pipe that is not read until the signal has been
  // sent: the run fills it with line numbers and waits in the middle of the log.
  RunningKelpix run({"cfg.txt"}, in_directory(directory.path()));
  ASSERT_TRUE(run.wait_until_output_is_full());
  run.signal(signal_number);
  const RunResult result = run.wait();

  EXPECT_EQ(result.status, interrupted_status(signal_number));
  EXPECT_EQ(result.output.find("no more message posts"), std::string::npos);
  const std::string written = directory.read("posts.txt");
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), log.posts.size());
  EXPECT_EQ(written.size() % log.post_bytes, 0u) << "no post cut in half";
  EXPECT_EQ(written, log.posts.substr(0, written.size()));
  // Every post written was reported first, and the report reached the
  // stream before the run ended: nothing shown was held back.
  std::size_t reports = 0;
  for (std::size_t at = result.output.find("found message post #"); at != std::string::npos;
       at = result.output.find("found message post #", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, written.size() / log.post_bytes);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

}  // namespace
}  // namespace kelpix::testing
