// The main routine through the real binary: the command tail, the config
// file, the opens of the input and the output file, and the finish sequence
// that every run ends with. Standard output is redirected and compared byte
// for byte, and so is the output file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

// Expected when the command tail holds nothing but blanks. The closing line follows it directly
// with no heading before it, so the usage cases add closing_output() themselves instead of calling
// run_shown(), and they expect status 0.
const std::string kUsage =
    "\r\nsyntax is: kelpix.exe [[drive:]\\path\\]filename\r\n\r\n"
    "where [[drive:]\\path\\]filename is the config file to use\r\n";

// One whole block, from its ON-LINE line to its OFF-LINE line with POSTED between them, so a run
// over this log finds exactly one post.
const std::vector<std::string> kPostLines = {"10:01 ann ON-LINE", "10:02 ann reads",
                                             "10:03 ann POSTED hello", "10:04 ann OFF-LINE"};
// A written post is its log lines followed by two lines of one blank each, so these four log lines
// become six lines in the output file.
const std::string kPostWritten = crlf_lines(kPostLines) + " \r\n \r\n";
const std::string kPostReported = "1found message post # 1 \r\n";

// Frames what a run shows once it has a config path to try. Complaints go through here too: even a
// config file that cannot be opened is reported between the heading and the closing line.
std::string run_shown(const std::string& body) {
  return heading_output() + body + closing_output();
}

struct DriverCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  std::string name;
  // 0 when the job was done; 1 after a complaint, or when the posts found
  // could not be written; 2 when no config file was given.
  int expected_status;
  std::vector<std::string> arguments;
  // None and an empty string differ: {} leaves cfg.txt missing and expects the open complaint,
  // while "" makes an empty file and expects the format complaint.
  std::optional<std::string> config;        // cfg.txt; none: no config file
  std::optional<std::string> posts_before;  // posts.txt before the run; none: missing
  std::string expected_output;
  // None asserts that the file is absent, and an empty file would fail that. A case that sets
  // posts_before therefore needs a value here as well.
  std::optional<std::string> expected_posts;  // posts.txt after; none: must not exist
};

// Serves the table only. The plain TESTs below share the suite name but not this class, so
// GetParam() is not available to them, and a filter of DriverRun.* selects them without the
// Cases/DriverRun ones.
class DriverRun : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DriverRun, ShowsAndWritesExactly) {
  const DriverCase& test = GetParam();
  ScratchDirectory directory;
  directory.write("log.txt", crlf_lines(kPostLines));
  if (test.config) directory.write("cfg.txt", *test.config);
  if (test.posts_before) directory.write("posts.txt", *test.posts_before);

  const RunResult result = run_kelpix(test.arguments, in_directory(directory.path()));

  EXPECT_EQ(result.status, test.expected_status);
  EXPECT_EQ(result.output, test.expected_output);
  if (test.expected_posts) {
    EXPECT_EQ(directory.read("posts.txt"), *test.expected_posts);
  } else {
    EXPECT_FALSE(directory.exists("posts.txt"));
  }
  EXPECT_EQ(directory.read("log.txt"), crlf_lines(kPostLines)) << "the input is never changed";
  // Named only by the third config line of ThirdLineNeverRead; in the other cases this holds
  // trivially.
  EXPECT_FALSE(directory.exists("other.txt"));
}

// Input path first, output path second, each line ended: ThirdLineNeverRead appends its extra line
// straight to this.
const std::string kConfig = config_lines("log.txt", "posts.txt");
const std::string kOpenComplaint = "\r\nThere is a problem opening the config file\r\n";
// For a config of fewer than two lines. "log.txt\r\n" is one line and gets this complaint;
// "log.txt\r\n\r\n" has an empty second line, passes the format check, and the run goes on to read
// the log and report its post.
const std::string kFormatComplaint =
    "\r\nThere is a problem with the format of the config file\r\n";
const std::string kInputComplaint = "\r\nerror opening input file\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverRun,
    ::testing::Values(
        DriverCase{"NoArgument", 2, {}, kConfig, {}, kUsage + closing_output(), {}},
        DriverCase{"BlanksOnly", 2, {"   ", " "}, kConfig, {}, kUsage + closing_output(), {}},
        DriverCase{"EmptyArgument", 2, {""}, kConfig, {}, kUsage + closing_output(), {}},
        DriverCase{"BlanksAroundTail",
                   0,
                   {" ", "cfg.txt", "  "},
                   kConfig,
                   {},
                   run_shown(kPostReported),
                   kPostWritten},
        DriverCase{
            "TailInCapitals", 0, {"CFG.TXT"}, kConfig, {}, run_shown(kPostReported), kPostWritten},
        DriverCase{"MissingConfig", 1, {"cfg.txt"}, {}, {}, run_shown(kOpenComplaint), {}},
        DriverCase{"TailOfTwoWordsIsOnePath",
                   1,
                   {"cfg.txt", "log.txt"},
                   kConfig,
                   {},
                   run_shown(kOpenComplaint),
                   {}},
        DriverCase{"EmptyConfig", 1, {"cfg.txt"}, "", {}, run_shown(kFormatComplaint), {}},
        DriverCase{
            "ConfigOfOneLine", 1, {"cfg.txt"}, "log.txt\r\n", {}, run_shown(kFormatComplaint), {}},
        DriverCase{"ConfigOfOneLineWithoutLineEnd",
                   1,
                   {"cfg.txt"},
                   "log.txt",
                   {},
                   run_shown(kFormatComplaint),
                   {}},
        DriverCase{"EmptyFirstLine",
                   1,
                   {"cfg.txt"},
                   "\r\nposts.txt\r\n",
                   {},
                   run_shown(kInputComplaint),
                   {}},
        DriverCase{"MissingInput",
                   1,
                   {"cfg.txt"},
                   config_lines("nolog.txt", "posts.txt"),
                   {},
                   run_shown(kInputComplaint),
                   {}},
        DriverCase{"EmptySecondLineWritesNothing",
                   1,
                   {"cfg.txt"},
                   "log.txt\r\n\r\n",
                   {},
                   run_shown(kPostReported),
                   {}},
        DriverCase{"ThirdLineNeverRead",
                   0,
                   {"cfg.txt"},
                   kConfig + "other.txt\r\n",
                   {},
                   run_shown(kPostReported),
                   kPostWritten},
        DriverCase{"LastLineWithoutLineEnd",
                   0,
                   {"cfg.txt"},
                   "log.txt\r\nposts.txt",
                   {},
                   run_shown(kPostReported),
                   kPostWritten},
        DriverCase{"OutputNamesInput",
                   1,
                   {"cfg.txt"},
                   config_lines("log.txt", "LOG.TXT"),
                   {},
                   run_shown(kPostReported),
                   {}},
        DriverCase{"ExistingOutputKeepsItsContent",
                   0,
                   {"cfg.txt"},
                   kConfig,
                   "old post\r\n",
                   run_shown(kPostReported),
                   "old post\r\n" + kPostWritten},
        DriverCase{"FinalCtrlZIsWrittenOver",
                   0,
                   {"cfg.txt"},
                   kConfig,
                   "old post\r\n\x1a",
                   run_shown(kPostReported),
                   "old post\r\n" + kPostWritten},
        DriverCase{"ExistingEmptyOutput",
                   0,
                   {"cfg.txt"},
                   kConfig,
                   "",
                   run_shown(kPostReported),
                   kPostWritten}),
    [](const auto& info) { return info.param.name; });

// The output path names the input file in another spelling: the same host
// file is never opened for writing while it is read.
TEST(DriverRun, OutputNamingTheInputInAnotherSpellingWritesNothing) {
  ScratchDirectory directory;
  directory.write("log.txt", crlf_lines(kPostLines));
  // The link's target is relative, so it resolves within the scratch directory wherever that lies.
  std::filesystem::create_symlink("log.txt", directory / "link.txt");
  // Differs from the log's real name in two ways at once, the slashes and the capitals.
  std::string forward_slashes = directory.dos_path() + "/LOG.TXT";
  for (char& c : forward_slashes) c = c == '\\' ? '/' : c;
  for (const std::string& output :
       {forward_slashes, std::string("link.txt"), directory.dos_path() + "\\.\\log.txt"}) {
    SCOPED_TRACE(output);
    // Only the config is rewritten for each spelling. The log is written once, before the loop, so
    // damage done by one spelling would show in the later ones too.
    directory.write("cfg.txt", config_lines("log.txt", output));
    const RunResult result = run_kelpix({"cfg.txt"}, in_directory(directory.path()));
    EXPECT_EQ(result.status, 1) << "the post found could not be written";
    EXPECT_EQ(result.output, run_shown(kPostReported));
    EXPECT_EQ(directory.read("log.txt"), crlf_lines(kPostLines));
  }
}

TEST(DriverRun, AbsolutePathsInTheConfigAndOnTheCommandLine) {
  ScratchDirectory directory;
  directory.write("log.txt", crlf_lines(kPostLines));
  directory.write("cfg.txt", config_lines(directory.dos_path() + "\\LOG.TXT",
                                          directory.dos_path() + "\\posts.txt"));
  // Started in the root directory, so a path wrongly taken as relative to the working directory
  // would not reach the scratch files.
  const RunResult result = run_kelpix({directory.dos_path() + "\\cfg.txt"}, in_directory("/"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, run_shown(kPostReported));
  EXPECT_EQ(directory.read("posts.txt"), kPostWritten);
}

// Two runs append: the second post follows the first.
TEST(DriverRun, SecondRunAppends) {
  ScratchDirectory directory;
  directory.write("log.txt", crlf_lines(kPostLines));
  directory.write("cfg.txt", kConfig);
  run_kelpix({"cfg.txt"}, in_directory(directory.path()));
  run_kelpix({"cfg.txt"}, in_directory(directory.path()));
  // The second copy must be complete, its two blank-holding lines included, and start right after
  // the first.
  EXPECT_EQ(directory.read("posts.txt"), kPostWritten + kPostWritten);
}

// Standard output on a regular file gets the same bytes as a pipe.
TEST(DriverRun, OutputToARegularFile) {
  ScratchDirectory directory;
  directory.write("log.txt", crlf_lines(kPostLines));
  directory.write("cfg.txt", kConfig);
  // The report goes to screen.out here, so the check reads that file rather than result.output.
  const RunResult result =
      run_kelpix({"cfg.txt"}, RunOptions{directory.path(), directory / "screen.out", {}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(directory.read("screen.out"), run_shown(kPostReported));
}

}  // namespace
}  // namespace kelpix::testing
