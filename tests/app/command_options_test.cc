// The command line's options: leading arguments that are exactly an option,
// in any order, each at most once, up to an optional "--"; the first other
// argument begins the command tail, which is read as it always was.
#include "app/command_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace kelpix::app {
namespace {

struct OptionsCase {
  std::string name;
  std::string command_line;
  std::vector<CommandOption> given;
  std::string tail;
};

class ReadCommandLine : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ReadCommandLine, TakesTheLeadingOptionsAndLeavesTheTail) {
  const OptionsCase& test = GetParam();
  const CommandLine line = read_command_line(test.command_line);
  for (const CommandOption option :
       {CommandOption::help, CommandOption::version, CommandOption::unix_text, CommandOption::quiet,
        CommandOption::host_names, CommandOption::sessions, CommandOption::resume,
        CommandOption::follow, CommandOption::state_file}) {
    const bool expected =
        std::find(test.given.begin(), test.given.end(), option) != test.given.end();
    EXPECT_EQ(line.options.has(option), expected) << static_cast<int>(option);
  }
  EXPECT_EQ(line.tail, test.tail);
}

using enum CommandOption;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCommandLine,
    ::testing::Values(
        OptionsCase{"Nothing", "", {}, ""}, OptionsCase{"APathAlone", "cfg.txt", {}, "CFG.TXT"},
        OptionsCase{"OneOption", "--quiet cfg.txt", {quiet}, "CFG.TXT"},
        OptionsCase{"AllInAnyOrder",
                    "--sessions --quiet --lf --host-names cfg.txt",
                    {sessions, quiet, unix_text, host_names},
                    "CFG.TXT"},
        OptionsCase{"OptionsAlone", "--lf --quiet", {unix_text, quiet}, ""},
        OptionsCase{"GivenTwiceBeginsThePath", "--quiet --quiet", {quiet}, "--QUIET"},
        OptionsCase{"EndOfOptions", "--sessions -- --lf", {sessions}, "--LF"},
        OptionsCase{"EndOfOptionsAlone", "--", {}, ""},
        OptionsCase{"AfterThePathNoOption", "cfg.txt --quiet", {}, "CFG.TXT --QUIET"},
        OptionsCase{"BlankFirst", " --quiet cfg.txt", {}, "--QUIET CFG.TXT"},
        OptionsCase{"Capitals", "--QUIET cfg.txt", {}, "--QUIET CFG.TXT"},
        OptionsCase{"WithAValue", "--lf=1 cfg.txt", {}, "--LF=1 CFG.TXT"},
        OptionsCase{"NotAnOption", "--tail cfg.txt", {}, "--TAIL CFG.TXT"},
        OptionsCase{"Followed", "--resume --follow cfg.txt", {resume, follow}, "CFG.TXT"},
        OptionsCase{"Resumed", "--lf --resume cfg.txt", {unix_text, resume}, "CFG.TXT"},
        OptionsCase{"StateFileGiven",
                    "--state=Nightly.state --resume -- --odd.cfg",
                    {state_file, resume},
                    "--ODD.CFG"},
        OptionsCase{"StateWithoutItsValue", "--state cfg.txt", {}, "--STATE CFG.TXT"},
        OptionsCase{"HelpAmongOthers", "--lf --help", {unix_text, help}, ""},
        // The tail keeps the blanks inside it, as the path it is.
        OptionsCase{"TailOfWords", "--lf a b  c ", {unix_text}, "A B  C "}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

// An option that takes a value has it after its "=", as written (letters
// not raised), and is given at most once like any other.
TEST(ReadCommandLine, AnOptionSpelledWithAnEqualsSignTakesTheRestOfItsWord) {
  const std::array<OptionSpelling, 2> spellings = {OptionSpelling{"--lf", unix_text},
                                                   OptionSpelling{"--state=", quiet}};
  const CommandLine line = read_command_line("--state=/var/lib/Job.state --lf cfg.txt", spellings);
  EXPECT_TRUE(line.options.has(quiet));
  EXPECT_EQ(line.options.value(quiet), "/var/lib/Job.state");
  EXPECT_TRUE(line.options.has(unix_text));
  EXPECT_EQ(line.options.value(unix_text), "");
  EXPECT_EQ(line.tail, "CFG.TXT");

  const CommandLine twice = read_command_line("--state=a --state=b cfg.txt", spellings);
  EXPECT_EQ(twice.options.value(quiet), "a");
  EXPECT_EQ(twice.tail, "--STATE=B CFG.TXT");
  EXPECT_FALSE(read_command_line("--state cfg.txt", spellings).options.has(quiet));
  // The program's own spelling keeps the value as written.
  EXPECT_EQ(read_command_line("--state=/var/lib/Job.state cfg.txt").options.value(state_file),
            "/var/lib/Job.state");
}

}  // namespace
}  // namespace kelpix::app
