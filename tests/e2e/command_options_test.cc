// The options through the real binary: --help and --version, the rule that
// only an exact first argument is an option (so config paths that begin with
// a dash still open as config files), and --lf on logs with every kind of
// line end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/version.h"
#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

using namespace std::string_literals;

const std::string kUsage =
    "\r\nsyntax is: kelpix.exe [[drive:]\\path\\]filename\r\n\r\n"
    "where [[drive:]\\path\\]filename is the config file to use\r\n";
const std::string kOpenComplaint = "\r\nThere is a problem opening the config file\r\n";

std::string found(int post) { return "found message post # " + std::to_string(post) + " \r\n"; }

std::string lf_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return joined;
}

TEST(HelpAndVersion, VersionIsTheProjectsVersion) {
  ScratchDirectory directory;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--version"}, {"--version", "cfg.txt"}}) {
    const RunResult result = run_kelpix(arguments, in_directory(directory.path()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "kelpix " + std::string(app::kVersion) + "\n");
  }
  EXPECT_FALSE(std::string(app::kVersion).empty());
}

TEST(HelpAndVersion, HelpSaysWhatItDoesItsOptionsAndItsExitStatuses) {
  ScratchDirectory directory;
  const RunResult result = run_kelpix({"--help"}, in_directory(directory.path()));
  EXPECT_EQ(result.status, 0);
  const std::string& help = result.output;
  EXPECT_EQ(help.rfind("kelpix " + std::string(app::kVersion) + ": ", 0), 0u) << help;
  const std::vector<std::string> parts = {"usage: kelpix [OPTION]... CONFIG-FILE",
                                          "ON-LINE",
                                          "POSTED",
                                          "OFF-LINE",
                                          "  --lf ",
                                          "  --quiet ",
                                          "  --host-names ",
                                          "  --sessions ",
                                          "  -- ",
                                          "  --help ",
                                          "  --version ",
                                          "standard error",
                                          "TERM",
                                          "NO_COLOR",
                                          "Exit status:",
                                          "  0 ",
                                          "  1 ",
                                          "  2 ",
                                          "  255 ",
                                          "128+n"};
  for (const std::string& part : parts) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(help.back(), '\n');
  EXPECT_EQ(help.find('\r'), std::string::npos) << "lines end in LF as the host's tools' do";
  EXPECT_FALSE(directory.exists("posts.txt"));
}

// Help or a version that cannot be written (a full disk) is not a job done.
TEST(HelpAndVersion, AnAnswerThatCannotBeWrittenIsAFailure) {
  ScratchDirectory directory;
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    RunOptions options = in_directory(directory.path());
    options.output_file = "/dev/full";
    EXPECT_EQ(run_kelpix({option}, options).status, 1);
  }
}

struct OptionRuleCase {
  std::string name;
  std::vector<std::string> arguments;
  std::string expected_output;
  std::optional<std::string> written;  // posts.txt afterwards; none: never made
};

class OptionRule : public ::testing::TestWithParam<OptionRuleCase> {};

// A config file under every name that looks like an option; only an exact
// first argument is taken as one.
TEST_P(OptionRule, OnlyAnExactFirstArgumentIsAnOption) {
  const OptionRuleCase& test = GetParam();
  ScratchDirectory directory;
  directory.write("log.txt", crlf_lines({"ON-LINE", "POSTED", "OFF-LINE"}));
  for (const char* name : {"cfg.txt", "-cfg.txt", "--help", "--lf", "-"}) {
    directory.write(name, config_lines("log.txt", "posts.txt"));
  }
  const RunResult result = run_kelpix(test.arguments, in_directory(directory.path()));
  EXPECT_EQ(result.output, test.expected_output);
  if (test.written) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(directory.read("posts.txt"), *test.written);
  } else {
    EXPECT_FALSE(directory.exists("posts.txt"));
  }
}

const std::string kRun = heading_output() + "1" + found(1) + closing_output();
const std::string kPostLines = crlf_lines({"ON-LINE", "POSTED", "OFF-LINE", " ", " "});
const std::string kConfigNotOpened = heading_output() + kOpenComplaint + closing_output();

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionRule,
    ::testing::Values(
        OptionRuleCase{"Plain", {"cfg.txt"}, kRun, kPostLines},
        OptionRuleCase{"OneDash", {"-cfg.txt"}, kRun, kPostLines},
        OptionRuleCase{"ADashAlone", {"-"}, kRun, kPostLines},
        OptionRuleCase{"OptionInCapitals", {"--HELP"}, kRun, kPostLines},
        OptionRuleCase{"BlankBeforeTheOption", {" --help"}, kRun, kPostLines},
        OptionRuleCase{"AfterTheEndOfOptions", {"--", "--help"}, kRun, kPostLines},
        OptionRuleCase{"EndOfOptionsThenAPlainPath", {"--", "cfg.txt"}, kRun, kPostLines},
        OptionRuleCase{"OptionAsAPathAfterLf",
                       {"--lf", "--lf"},
                       kRun,
                       lf_lines({"ON-LINE", "POSTED", "OFF-LINE", " ", " "})},
        OptionRuleCase{"OptionWithAValue", {"--help=1"}, kConfigNotOpened, std::nullopt},
        OptionRuleCase{"OptionAfterThePath", {"x", "--help"}, kConfigNotOpened, std::nullopt},
        OptionRuleCase{"LfAlone", {"--lf"}, kUsage + closing_output(), std::nullopt},
        OptionRuleCase{"EndOfOptionsAlone", {"--"}, kUsage + closing_output(), std::nullopt},
        OptionRuleCase{
            "EndOfOptionsAndBlanks", {"--", "  "}, kUsage + closing_output(), std::nullopt}),
    [](const ::testing::TestParamInfo<OptionRuleCase>& info) { return info.param.name; });

struct UnixTextCase {
  std::string name;
  std::string log;      // the input file's bytes
  std::string shown;    // redirected output between the heading and the closing line
  std::string written;  // the output file afterwards
};

class UnixText : public ::testing::TestWithParam<UnixTextCase> {};

TEST_P(UnixText, LoneLfEndsALineAndWrittenLinesEndInLf) {
  const UnixTextCase& test = GetParam();
  ScratchDirectory directory;
  directory.write("log.txt", test.log);
  directory.write("cfg.txt", lf_lines({"log.txt", "posts.txt"}));
  const RunResult result = run_kelpix({"--lf", "cfg.txt"}, in_directory(directory.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, heading_output() + test.shown + closing_output());
  EXPECT_EQ(directory.read("posts.txt"), test.written);
}

const std::string kPost = lf_lines({"ON-LINE", "x", "POSTED", "OFF-LINE", " ", " "});

INSTANTIATE_TEST_SUITE_P(
    LineEnds, UnixText,
    ::testing::Values(
        UnixTextCase{"Lf", "ON-LINE\nx\nPOSTED\nOFF-LINE\ny\n", "1" + found(1) + "5", kPost},
        UnixTextCase{"CrLf", "ON-LINE\r\nx\r\nPOSTED\r\nOFF-LINE\r\ny\r\n", "1" + found(1) + "5",
                     kPost},
        UnixTextCase{"Cr", "ON-LINE\rx\rPOSTED\rOFF-LINE\ry\r", "1" + found(1) + "5", kPost},
        UnixTextCase{"Mixed", "ON-LINE\r\nx\nPOSTED\rOFF-LINE\ny", "1" + found(1) + "5", kPost},
        // LF CR is two line ends (the CR ends an empty line); CR LF LF is a
        // line end and an empty line.
        UnixTextCase{"LfCrIsTwoLineEnds", "a\n\rON-LINE\nPOSTED\n", "123" + found(1),
                     lf_lines({"ON-LINE", "POSTED", " ", " "})},
        UnixTextCase{"CrLfLfEndsAnEmptyLine", "ON-LINE\r\n\nPOSTED\r\n\n\nz", "1" + found(1),
                     lf_lines({"ON-LINE", "", "POSTED", "", "", "z", " ", " "})},
        UnixTextCase{"LastLineWithoutLineEnd", "ON-LINE\nPOSTED", "1" + found(1),
                     lf_lines({"ON-LINE", "POSTED", " ", " "})},
        UnixTextCase{"NulDroppedAndCtrlZEndsTheText", "ON-LINE\n\0POST\0ED\n\x1aOFF-LINE\nmore\n"s,
                     "1" + found(1), lf_lines({"ON-LINE", "POSTED", " ", " "})}),
    [](const ::testing::TestParamInfo<UnixTextCase>& info) { return info.param.name; });

// A long log of lines of every length, posts among them, so that lines end at
// and across the edges of the file buffer: with --lf, whatever its line ends,
// it shows what the same log in CR LF shows without the option, and the same
// posts are written, in LF.
TEST(UnixText, ALongLogReadsAsItsDosTwin) {
  std::vector<std::string> lines;
  for (int line = 1; line <= 2000; ++line) {
    std::string text = "line " + std::to_string(line) + std::string(line % 13, 'x');
    if (line % 97 == 0) text += " ON-LINE";
    if (line % 97 == 3) text += " POSTED";
    if (line % 97 == 5) text += " OFF-LINE";
    lines.push_back(text);
  }
  ScratchDirectory dos;
  dos.write("log.txt", crlf_lines(lines));
  dos.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  const RunResult expected = run_kelpix({"cfg.txt"}, in_directory(dos.path()));
  std::string expected_posts = dos.read("posts.txt");
  ASSERT_NE(expected_posts.find("POSTED"), std::string::npos);
  for (std::size_t at = 0; (at = expected_posts.find("\r\n", at)) != std::string::npos;) {
    expected_posts.erase(at, 1);
  }

  for (const std::string line_end : {"\n", "\r\n", "\r"}) {
    ScratchDirectory directory;
    std::string log;
    for (const std::string& line : lines) log += line + line_end;
    directory.write("log.txt", log);
    directory.write("cfg.txt", lf_lines({"log.txt", "posts.txt"}));
    const RunResult result = run_kelpix({"--lf", "cfg.txt"}, in_directory(directory.path()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, expected.output) << "line end of " << line_end.size() << " bytes";
    EXPECT_EQ(directory.read("posts.txt"), expected_posts);
  }
}

// Without --lf an LF is a byte of the line: a Unix log is one long line, and
// a Unix config file is one line too short.
TEST(UnixText, WithoutTheOptionAnLfIsPartOfTheLine) {
  ScratchDirectory directory;
  directory.write("log.txt", "ON-LINE\nPOSTED\nOFF-LINE\n");
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  directory.write("unix.cfg", lf_lines({"log.txt", "posts.txt"}));
  const RunResult result = run_kelpix({"cfg.txt"}, in_directory(directory.path()));
  EXPECT_EQ(result.output, heading_output() + "1" + closing_output());
  EXPECT_EQ(directory.read("posts.txt"), "");

  const RunResult unix_config = run_kelpix({"unix.cfg"}, in_directory(directory.path()));
  EXPECT_EQ(unix_config.output,
            heading_output() + "\r\nThere is a problem with the format of the config file\r\n" +
                closing_output());
}

// --lf appends like any run: after what the file held, with LF line ends.
TEST(UnixText, AppendsAfterWhatTheFileHeld) {
  ScratchDirectory directory;
  directory.write("log.txt", "ON-LINE\nPOSTED\n");
  directory.write("cfg.txt", "log.txt\r\nposts.txt\r\n");
  directory.write("posts.txt", "old\r\n");
  const RunResult result = run_kelpix({"--lf", "cfg.txt"}, in_directory(directory.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(directory.read("posts.txt"), "old\r\n" + lf_lines({"ON-LINE", "POSTED", " ", " "}));
}

}  // namespace
}  // namespace kelpix::testing
