// The process as the system starts it: without standard streams, or under a
// limit on the size of the files it writes.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

const std::string kPost = crlf_lines({"a ON-LINE", "b POSTED", "c OFF-LINE"}) + " \r\n \r\n";

std::string posts(int count) {
  std::string text;
  for (int post = 0; post < count; ++post) text += kPost;
  return text;
}

std::string log_of(int count) {
  std::string log;
  for (int post = 0; post < count; ++post) log += kPost.substr(0, kPost.size() - 6);
  return log;
}

// Started with some of descriptors 0, 1 and 2 closed (`kelpix c <&- >&-`):
// no file that the run opens takes their place, so the output file gets
// its posts and nothing of the report. The report is long enough to be
// written while the output file is open.
class ClosedStreams : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(ClosedStreams, NoFileTakesTheirPlace) {
  ScratchDirectory directory;
  directory.write("log.txt", log_of(5000));
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  RunOptions options = in_directory(directory.path());
  options.closed_descriptors = GetParam();

  const RunResult result = run_kelpix({"cfg.txt"}, options);

  EXPECT_EQ(result.killed_by, 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(directory.read("posts.txt") == posts(5000)) << "the report is in the output file";
}

std::string closed_name(const ::testing::TestParamInfo<std::vector<int>>& info) {
  std::string name = "Closed";
  for (int descriptor : info.param) name += std::to_string(descriptor);
  return name;
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedStreams,
                         ::testing::Values(std::vector<int>{0}, std::vector<int>{1},
                                           std::vector<int>{0, 1}, std::vector<int>{1, 2},
                                           std::vector<int>{0, 1, 2}),
                         closed_name);

// A write past the file size limit fails as a full disk does instead of
// ending the process: the run goes on to its closing line, and what
// reached the file is the posts before, byte for byte.
TEST(FileSizeLimit, IsAFullDiskNotTheEnd) {
  ScratchDirectory directory;
  constexpr int kPosts = 10000;  // 400 KB of posts
  directory.write("log.txt", log_of(kPosts));
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  RunOptions options = in_directory(directory.path());
  options.file_size_limit = 100 * 1024;  // ulimit -f 100

  const RunResult result = run_kelpix({"cfg.txt"}, options);

  EXPECT_EQ(result.killed_by, 0) << "not ended by " << sigabbrev_np(result.killed_by);
  EXPECT_TRUE(result.output.ends_with(closing_output()));
  EXPECT_NE(result.output.find("found message post # " + std::to_string(kPosts) + " "),
            std::string::npos);
  const std::string written = directory.read("posts.txt");
  EXPECT_LE(written.size(), 100u * 1024);
  EXPECT_GE(written.size(), 64u * 1024) << "the posts before the limit are there";
  EXPECT_EQ(written, posts(kPosts).substr(0, written.size()));
}

}  // namespace
}  // namespace kelpix::testing
