// Faults through the real binary: an output file that cannot be written, a
// disk that fills up, and an interruption in the middle of the log.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/group_log.h"
#include "support/run_fixture.h"
#include "support/small_file_system.h"

namespace kelpix::testing {
namespace {

std::string found(int post) { return "found message post # " + std::to_string(post) + " \r\n"; }

TEST(FaultRun, PostsAreNumberedOnWhenNothingCanBeWritten) {
  ScratchDirectory directory;
  directory.write("log.txt", group_log(3).log);
  directory.write("cfg.txt", "log.txt\r\n\r\n");
  const RunResult result = run_kelpix({"cfg.txt"}, in_directory(directory.path()));
  EXPECT_EQ(result.status, 1) << "no post reached an output file";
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

  EXPECT_EQ(result.status, 1) << "posts were lost";
  EXPECT_NE(result.output.find(found(2000)), std::string::npos) << "every post is reported";
  EXPECT_TRUE(result.output.ends_with(closing_output()));
  const std::string written = directory.read("full/posts.txt");
  EXPECT_GE(written.size(), 32u * 1024) << "the posts before the disk filled are there";
  EXPECT_LT(written.size(), log.posts.size());
  EXPECT_EQ(written, log.posts.substr(0, written.size()));
  EXPECT_EQ(written.size() % log.post_bytes, 0u) << "the disk filled, and no post was cut";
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

// The same with standard output on a regular file, where the report's
// batches and the log's blocks go through threads of the run's own: the
// report is a piece of a whole run's report from its start, up to the last
// post written, and the posts are whole.
TEST(InterruptedRun, ToAFileLeavesTheReportWholeUpToThere) {
  ScratchDirectory directory;
  const GroupLog log = group_log(60000);
  directory.write("log.txt", log.log);
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  RunOptions options = in_directory(directory.path());
  options.output_file = directory / "report.txt";
  ASSERT_EQ(run_kelpix({"cfg.txt"}, options).status, 0);
  const std::string whole_report = directory.read("report.txt");
  std::filesystem::remove(directory / "posts.txt");
  std::filesystem::remove(directory / "report.txt");

  RunningKelpix run({"cfg.txt"}, options);
  // Interrupted once the first batch of the report is in the file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (run.running() && std::chrono::steady_clock::now() < deadline &&
         (!std::filesystem::exists(directory / "report.txt") ||
          std::filesystem::file_size(directory / "report.txt") == 0)) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  run.signal(SIGINT);
  const RunResult result = run.wait();
  if (result.status == 0) GTEST_SKIP() << "the run ended before the interruption came";

  EXPECT_EQ(result.status, interrupted_status(SIGINT));
  const std::string report = directory.read("report.txt");
  const std::string written = directory.read("posts.txt");
  EXPECT_LT(report.size(), whole_report.size());
  EXPECT_EQ(report, whole_report.substr(0, report.size()));
  EXPECT_EQ(written.size() % log.post_bytes, 0u) << "no post cut in half";
  EXPECT_EQ(written, log.posts.substr(0, written.size()));
  std::size_t reports = 0;
  for (std::size_t at = report.find("found message post #"); at != std::string::npos;
       at = report.find("found message post #", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, written.size() / log.post_bytes) << "every post written was reported";
}

}  // namespace
}  // namespace kelpix::testing
