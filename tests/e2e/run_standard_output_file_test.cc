// An output path that names the file standard output goes to (/dev/stdout,
// the file's own name, a link to it) is standard output written in order,
// as CON is: the posts come in their place among the report's bytes, and
// neither writes over the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "support/group_log.h"
#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

const std::string kBefore = "an earlier run's report\r\n";

// What screen.out holds after a run whose output path is `output_path` and
// whose standard output goes to screen.out (appended to, or replaced).
RunResult run_into_screen_file(const std::string& output_path, bool appended, std::string& screen) {
  ScratchDirectory directory;
  // Enough posts that the report's batches and the posts' writes take turns.
  directory.write("log.txt", group_log(3000).log);
  directory.write("cfg.txt", config_lines("log.txt", output_path));
  directory.write("screen.out", kBefore);
  std::filesystem::create_symlink("screen.out", directory / "link.out");
  RunOptions options = in_directory(directory.path());
  options.output_file = directory / "screen.out";
  options.append_output = appended;
  const RunResult result = run_kelpix({"cfg.txt"}, options);
  screen = directory.read("screen.out");
  return result;
}

class StandardOutputsOwnFile : public ::testing::TestWithParam<std::tuple<std::string, bool>> {};

TEST_P(StandardOutputsOwnFile, IsWrittenInOrderAsTheConsoleIs) {
  const auto& [output_path, appended] = GetParam();
  std::string expected;
  ASSERT_EQ(run_into_screen_file("CON", appended, expected).status, 0);
  ASSERT_EQ(expected.substr(0, appended ? kBefore.size() : 0), appended ? kBefore : "");
  std::string screen;
  EXPECT_EQ(run_into_screen_file(output_path, appended, screen).status, 0);
  EXPECT_EQ(screen.size(), expected.size());
  EXPECT_TRUE(screen == expected) << "the posts and the report are not in order";
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<std::string, bool>>& info) {
  static const char* const kNames[] = {"DevStdout", "ItsOwnName", "ALink"};
  const std::string& path = std::get<0>(info.param);
  const int index = path == "/dev/stdout" ? 0 : path == "screen.out" ? 1 : 2;
  return std::string(kNames[index]) + (std::get<1>(info.param) ? "Appended" : "Replaced");
}

INSTANTIATE_TEST_SUITE_P(Names, StandardOutputsOwnFile,
                         ::testing::Combine(::testing::Values("/dev/stdout", "screen.out",
                                                              "link.out"),
                                            ::testing::Bool()),
                         case_name);

}  // namespace
}  // namespace kelpix::testing
