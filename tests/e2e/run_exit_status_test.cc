// The exit status through the real binary: 0 only when the job was done, 1
// when a post or a line was lost, 2 when the run could not start; the
// screens and the posts stay exactly as they are.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/small_file_system.h"

namespace kelpix::testing {
namespace {

const std::vector<std::string> kPostLines = {"10:01 ann ON-LINE", "10:02 ann reads",
                                             "10:03 ann POSTED hello", "10:04 ann OFF-LINE"};
const std::string kPostWritten = crlf_lines(kPostLines) + " \r\n \r\n";

std::string found(int post) { return "found message post # " + std::to_string(post) + " \r\n"; }

// A line that fails to read (longer than a line may be) is counted and is
// otherwise absent; the posts around it are written whole, and the status
// says that a line was lost.
TEST(ExitStatus, ALineThatFailsToReadIsALoss) {
  ScratchDirectory directory;
  const std::string long_line(32800, 'x');
  directory.write("log.txt",
                  crlf_lines(kPostLines) + crlf_lines({long_line}) + crlf_lines(kPostLines));
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  const RunResult result = run_kelpix({"cfg.txt"}, in_directory(directory.path()));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, heading_output() + "1" + found(1) + "56" + found(2) + closing_output());
  EXPECT_EQ(directory.read("posts.txt"), kPostWritten + kPostWritten);
}

// The start-up checks: too little memory for the run is "Out of memory" and
// status 2; too little stack is "R6000" and keeps its 255.
struct StartUpCase {
  std::string name;
  int resource;
  rlim_t limit;
  std::string shown;
  int status;
};

class StartUpCheck : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(StartUpCheck, FailsWithItsOwnStatus) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitized binary cannot start under a small address space or stack";
#endif
  const StartUpCase& test = GetParam();
  ScratchDirectory directory;
  directory.write("log.txt", crlf_lines(kPostLines));
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  RunOptions options = in_directory(directory.path());
  options.in_child = [&] {
    const rlimit limit{test.limit, test.limit};
    setrlimit(test.resource, &limit);
  };
  const RunResult result = run_kelpix({"cfg.txt"}, options);
  EXPECT_EQ(result.output, test.shown);
  EXPECT_EQ(result.status, test.status);
  EXPECT_FALSE(directory.exists("posts.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, StartUpCheck,
    ::testing::Values(StartUpCase{"OutOfMemory", RLIMIT_AS, 12 * 1024 * 1024, "\r\nOut of memory",
                                  2},
                      StartUpCase{"StackOverflow", RLIMIT_STACK, 64 * 1024,
                                  "\r\nrun-time error R6000\r\n- stack overflow\r\n", 255}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelpix::testing
