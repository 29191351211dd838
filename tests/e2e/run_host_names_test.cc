// --host-names through the real binary: the config file's two lines are this
// system's paths exactly as written (long, dotted, mixed-case and spaced
// names, folders of any depth, relative to the working directory), a file
// created gets the name as written, and a UTF-8 byte-order mark before the
// config file's first line is skipped with or without the option.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/standard_error.h"
#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

std::string found(int post) { return "found message post # " + std::to_string(post) + " \r\n"; }

const std::vector<std::string> kLogLines = {"10:00 ann ON-LINE", "10:01 ann POSTED hello",
                                            "10:02 ann OFF-LINE"};
const std::string kPostShown = heading_output() + "1" + found(1) + closing_output();
const std::string kPostWritten = crlf_lines(kLogLines) + " \r\n \r\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// kelpix.exe under wine finds names as Windows does: without regard to case.
bool names_have_case() {
  const char* launcher = std::getenv("KELPIX_LAUNCHER");
  return launcher == nullptr || *launcher == '\0';
}

struct HostNameCase {
  std::string name;
  std::vector<std::string> folders;  // made first, in the run's folder
  std::string log;                   // the log's path in the run's folder
  std::string output;                // the output file's path in the run's folder
};

class HostNames : public ::testing::TestWithParam<HostNameCase> {};

TEST_P(HostNames, TheConfigsPathsAreTakenAsWritten) {
  const HostNameCase& test = GetParam();
  ScratchDirectory directory;
  for (const std::string& folder : test.folders) {
    std::filesystem::create_directories(directory / folder);
  }
  directory.write(test.log, crlf_lines(kLogLines));
  // Relative, and the same paths absolute.
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute" : "relative");
    const std::string prefix = absolute ? directory.path().string() + "/" : "";
    directory.write("cfg.txt", config_lines(prefix + test.log, prefix + test.output));
    std::filesystem::remove(directory / test.output);
    const RunWithErrors run =
        run_keeping_errors({"--host-names", "cfg.txt"}, in_directory(directory.path()));
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.result.output, kPostShown);
    EXPECT_EQ(directory.read(test.output), kPostWritten) << "created under the name as written";
  }
  // A second run appends, as always.
  const RunWithErrors again =
      run_keeping_errors({"--host-names", "cfg.txt"}, in_directory(directory.path()));
  EXPECT_EQ(again.result.status, 0);
  EXPECT_EQ(directory.read(test.output), kPostWritten + kPostWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostNames,
    ::testing::Values(
        HostNameCase{"Rotated", {}, "activity.log.1", "reviewfile"},
        HostNameCase{"Dated", {}, "activity-20261114.log", "posts-20261114.review.txt"},
        HostNameCase{"DottedFolder", {"bbs.data"}, "bbs.data/activity.log", "bbs.data/out.txt"},
        HostNameCase{"MixedCase", {"Logs"}, "Logs/Activity.Log", "Logs/Posts.Of.Night"},
        HostNameCase{"Spaced",
                     {"night review"},
                     "night review/activity log",
                     "night review/posts "
                     "of the night.txt"},
        HostNameCase{"LongerThanADosPath",
                     {std::string(90, 'a') + "/" + std::string(90, 'b')},
                     std::string(90, 'a') + "/" + std::string(90, 'b') + "/the activity log.txt",
                     std::string(90, 'a') + "/" + std::string(90, 'b') + "/posts of the night"}),
    [](const ::testing::TestParamInfo<HostNameCase>& info) { return info.param.name; });

// A name is found in its own case only, and a DOS device name is a file
// like any other.
TEST(HostNames, CaseIsKeptAndDeviceNamesAreFiles) {
  if (!names_have_case()) GTEST_SKIP() << "the system finds names in either case";
  ScratchDirectory directory;
  directory.write("log.txt", crlf_lines(kLogLines));
  directory.write("upper.cfg", config_lines("LOG.TXT", "posts.txt"));
  const RunWithErrors upper =
      run_keeping_errors({"--host-names", "upper.cfg"}, in_directory(directory.path()));
  EXPECT_EQ(upper.result.status, 1);
  EXPECT_EQ(upper.errors, "kelpix: cannot open input file LOG.TXT: No such file or directory\n");

  directory.write("device.cfg", config_lines("log.txt", "CON"));
  const RunWithErrors device =
      run_keeping_errors({"--host-names", "device.cfg"}, in_directory(directory.path()));
  EXPECT_EQ(device.result.status, 0);
  EXPECT_EQ(device.result.output, kPostShown);
  EXPECT_EQ(directory.read("CON"), kPostWritten);
}

// Without the option the config's lines are DOS names as before: the 8.3
// rule refuses a rotated log's name.
TEST(HostNames, WithoutTheOptionTheDosRulesHold) {
  ScratchDirectory directory;
  directory.write("activity.log.1", crlf_lines(kLogLines));
  directory.write("cfg.txt", config_lines("activity.log.1", "posts.txt"));
  const RunResult result = run_kelpix({"cfg.txt"}, in_directory(directory.path()));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output,
            heading_output() + "\r\nerror opening input file\r\n" + closing_output());
}

// A byte-order mark (Notepad writes one) is never part of the first path.
TEST(ByteOrderMark, BeforeTheConfigsFirstLineIsSkipped) {
  for (const bool host_names : {false, true}) {
    SCOPED_TRACE(host_names ? "host names" : "DOS names");
    ScratchDirectory directory;
    directory.write("log.txt", crlf_lines(kLogLines));
    directory.write("cfg.txt", std::string(kByteOrderMark) + config_lines("log.txt", "posts.txt"));
    std::vector<std::string> arguments{"cfg.txt"};
    if (host_names) arguments.insert(arguments.begin(), "--host-names");
    const RunResult result = run_kelpix(arguments, in_directory(directory.path()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, kPostShown);
    EXPECT_EQ(directory.read("posts.txt"), kPostWritten);
  }
}

}  // namespace
}  // namespace kelpix::testing
