// What a run says went wrong, through the real binary: one line "kelpix: ..."
// on standard error for each cause of exit status 1 or 2, naming the file by
// its path and the system's reason, written after the run's finish. The
// report on standard output stays byte for byte what it was; a quiet run
// shows no report at all and says the same on standard error; a run whose
// standard error is closed ends the same.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/standard_error.h"
#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

// The text the report shows once for each post, with a blank before the line end: found(1) is
// "found message post # 1 " and then CR LF. The tests compare output byte for byte, so that blank
// matters.
std::string found(int post) { return "found message post # " + std::to_string(post) + " \r\n"; }

const std::string kLog = crlf_lines({"ON-LINE", "POSTED", "OFF-LINE"});
const std::string kPostShown = heading_output() + "1" + found(1) + closing_output();
// The usage text takes the place of the heading: the case without a path expects it first and then
// the closing text.
const std::string kUsage =
    "\r\nsyntax is: kelpix.exe [[drive:]\\path\\]filename\r\n\r\n"
    "where [[drive:]\\path\\]filename is the config file to use\r\n";
// This complaint and the two below belong to the report on standard output, between heading and
// closing text. That is why a quiet run loses them while the reason on standard error stays.
const std::string kConfigOpenComplaint =
    heading_output() + "\r\nThere is a problem opening the config file\r\n" + closing_output();
const std::string kConfigFormatComplaint =
    heading_output() + "\r\nThere is a problem with the format of the config file\r\n" +
    closing_output();
const std::string kInputComplaint =
    heading_output() + "\r\nerror opening input file\r\n" + closing_output();
// The end of the diagnostic when the output file could not be opened at all. It says "1 post"
// because those cases keep kLog, which holds a single post; a case with another log would need
// another count. It brings the final line end, so it must come last.
const std::string kNotWritten = "; the 1 post found was not written\n";

// Root passes over the permission bits, so a file of mode 0 or 0444 would still open and the
// permission cases would not fail as they must.
bool running_as_root() { return ::geteuid() == 0; }

// One cause of failure and what every run of it must give. The cases fill the fields by position,
// so one that sets needs_permissions has to repeat the default arguments before it.
struct DiagnosticCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores only.
  std::string name;
  // Makes the files of the run in its folder (its path is the argument);
  // the log is kLog and the config names log.txt and posts.txt unless this
  // says otherwise.
  std::function<void(const ScratchDirectory&)> arrange;
  int status;
  // The whole of standard output, compared exactly for the plain run and for the one with standard
  // error closed; the quiet run must show nothing instead.
  std::string shown;
  // Standard error, with "DIR" standing for the run's folder.
  std::string said;
  // An explicit {} in a case replaces this default with an empty list, which is how NoConfigPath
  // runs without a path.
  std::vector<std::string> arguments = {"cfg.txt"};
  // Permissions mean nothing to root: as root the runs are made by nobody.
  bool needs_permissions = false;
};

// Called from a case's arrange step, this replaces the config the test has already written, so the
// case names only the paths that matter to it.
void write_config(const ScratchDirectory& directory, const std::string& input,
                  const std::string& output) {
  directory.write("cfg.txt", config_lines(input, output));
}

// Works on its own copy of the text: with the folder /tmp/a, "DIR/log.txt" becomes
// "/tmp/a/log.txt".
std::string in_folder(std::string text, const ScratchDirectory& directory) {
  for (std::size_t at = 0; (at = text.find("DIR", at)) != std::string::npos;) {
    text.replace(at, 3, directory.path().string());
    // Steps over the path just put in. Without it, a folder whose own path contains "DIR" would be
    // found again and the loop would never end.
    at += directory.path().string().size();
  }
  return text;
}

class Diagnostic : public ::testing::TestWithParam<DiagnosticCase> {};

// Arranges the files once, then runs three times in the same folder: plainly, with --quiet, and
// with standard error closed. Nothing is reset in between, so a case's cause must still hold after
// an earlier run, and an output file that can be written keeps what that run added. The output
// file's contents are therefore not compared here.
TEST_P(Diagnostic, OneLineOnStandardErrorAndTheReportAsItWas) {
  const DiagnosticCase& test = GetParam();
  const bool as_nobody = test.needs_permissions && running_as_root();
  if (as_nobody && !anyone_may_run(kelpix_binary())) {
    GTEST_SKIP() << "root may read and write all, and the user nobody cannot run "
                 << kelpix_binary();
  }
  ScratchDirectory directory;
  // The folder was made by root, and nobody must be able to create the output file in it. Opening
  // the folder leaves the modes of the files inside alone, and those are what the cases test.
  if (as_nobody) std::filesystem::permissions(directory.path(), std::filesystem::perms::all);
  directory.write("log.txt", kLog);
  write_config(directory, "log.txt", "posts.txt");
  // Runs after the usual log and config exist, because cases overwrite them, remove them or change
  // their permissions.
  test.arrange(directory);
  const std::string said = in_folder(test.said, directory);
  // Builds new options for each run, so that the descriptor closed for the last run stays out of
  // the first two, while all three run as the same user.
  const auto options = [&] {
    RunOptions options = in_directory(directory.path());
    if (as_nobody) run_as_nobody(options);
    return options;
  };

  const RunWithErrors run = run_keeping_errors(test.arguments, options());
  // This status means the set-up failed before the program ran. Stopping here keeps it from being
  // read as a wrong exit status of the program itself.
  ASSERT_NE(run.result.status, kCouldNotBecomeNobody) << "the user nobody could not be taken on";
  EXPECT_EQ(run.result.status, test.status);
  EXPECT_EQ(run.result.output, test.shown);
  EXPECT_EQ(run.errors, said);

  std::vector<std::string> quiet_arguments = {"--quiet"};
  // The option goes before the case's own arguments because after the config path it would not be
  // taken as an option. For NoConfigPath the list is just --quiet, which is still a run without a
  // config.
  quiet_arguments.insert(quiet_arguments.end(), test.arguments.begin(), test.arguments.end());
  const RunWithErrors quiet = run_keeping_errors(quiet_arguments, options());
  EXPECT_EQ(quiet.result.status, test.status);
  EXPECT_EQ(quiet.result.output, "") << "a quiet run shows no report";
  EXPECT_EQ(quiet.errors, said);

  RunOptions without_errors = options();
  // With descriptor 2 closed there is nowhere to read the diagnostic from, so only the status and
  // the report are compared.
  without_errors.closed_descriptors = {2};
  const RunResult closed = run_kelpix(test.arguments, without_errors);
  EXPECT_EQ(closed.status, test.status);
  EXPECT_EQ(closed.output, test.shown);
}

// Longer than a line may be, but read to its end before it fails.
const std::string kLongLine(32800, 'x');

// An LF log read as DOS text: its first 32895 bytes are one line, too long,
// and the rest is the next.
std::string lf_log() {
  std::string log;
  for (int line = 1; log.size() < 40000; ++line) {
    log += "10:" + std::to_string(line) + " ann " + (line == 2 ? "ON-LINE" : "reads") + "\n";
  }
  return log;
}

// Only the run without a path ends in 2; the other causes end in 1. When the log can be read but
// the output cannot be opened or written, the report still announces the post, so standard error
// alone tells of the loss.
INSTANTIATE_TEST_SUITE_P(
    Causes, Diagnostic,
    ::testing::Values(
        DiagnosticCase{"NoConfigPath",
                       [](const auto&) {},
                       2,
                       kUsage + closing_output(),
                       "kelpix: no config file was given (usage: kelpix [OPTION]... CONFIG-FILE)\n",
                       {}},
        DiagnosticCase{"MissingConfig",
                       [](const auto& d) { std::filesystem::remove(d / "cfg.txt"); }, 1,
                       kConfigOpenComplaint,
                       "kelpix: cannot open config file DIR/CFG.TXT: No such file or directory\n"},
        DiagnosticCase{"ConfigOfOneLine", [](const auto& d) { d.write("cfg.txt", "log.txt\r\n"); },
                       1, kConfigFormatComplaint,
                       "kelpix: config file DIR/cfg.txt does not hold two lines: the log's path, "
                       "then the output file's\n"},
        DiagnosticCase{
            "LfConfig", [](const auto& d) { d.write("cfg.txt", "log.txt\nposts.txt\n"); }, 1,
            kConfigFormatComplaint, "kelpix: the config file's lines end in LF; give --lf\n"},
        DiagnosticCase{
            "EmptyLogLine", [](const auto& d) { d.write("cfg.txt", "\r\nposts.txt\r\n"); }, 1,
            kInputComplaint, "kelpix: the config file's line for the input file is empty\n"},
        DiagnosticCase{"EmptyOutputLine",
                       [](const auto& d) { d.write("cfg.txt", "log.txt\r\n\r\n"); }, 1, kPostShown,
                       "kelpix: the config file's line for the output file is empty" + kNotWritten},
        // The last line ends in LF alone: the LF is part of the path, and
        // is written as an escape so that the diagnostic stays one line.
        DiagnosticCase{"OutputLineEndingInLf",
                       [](const auto& d) { d.write("cfg.txt", "log.txt\r\nposts.txt\n"); }, 1,
                       kPostShown,
                       "kelpix: cannot open output file posts.txt\\n: the name breaks the DOS "
                       "naming rules (8.3 names, paths of at most 128 characters); --host-names "
                       "takes it as written; the config file's lines end in LF: give --lf" +
                           kNotWritten},
        DiagnosticCase{"MissingLog",
                       [](const auto& d) { write_config(d, "missing.log", "posts.txt"); }, 1,
                       kInputComplaint,
                       "kelpix: cannot open input file DIR/missing.log: No such file or "
                       "directory\n"},
        DiagnosticCase{"LogInAMissingFolder",
                       [](const auto& d) { write_config(d, "logs\\missing.log", "posts.txt"); }, 1,
                       kInputComplaint,
                       "kelpix: cannot open input file DIR/logs/missing.log: No such file or "
                       "directory\n"},
        DiagnosticCase{"LogIsAFolder",
                       [](const auto& d) {
                         // The folder exists, so the path leads somewhere and the reason is what
                         // it leads to. In the case before, the folder is missing and the reason
                         // is that nothing is there.
                         std::filesystem::create_directory(d / "logs");
                         write_config(d, "logs", "posts.txt");
                       },
                       1, kInputComplaint,
                       "kelpix: cannot open input file DIR/logs: Is a directory\n"},
        DiagnosticCase{"UnreadableLog",
                       [](const auto& d) { ::chmod((d / "log.txt").c_str(), 0); },
                       1,
                       kInputComplaint,
                       "kelpix: cannot open input file DIR/log.txt: Permission denied\n",
                       {"cfg.txt"},
                       true},
        DiagnosticCase{"LogNameTheDosRulesRefuse",
                       [](const auto& d) {
                         // The log really exists under this name, so the refusal can come only
                         // from the naming rules: the name has two dots, and an 8.3 name has one
                         // extension. The diagnostic gives the name as the config has it, without
                         // the folder.
                         d.write("activity.log.1", kLog);
                         write_config(d, "activity.log.1", "posts.txt");
                       },
                       1, kInputComplaint,
                       "kelpix: cannot open input file activity.log.1: the name breaks the DOS "
                       "naming rules (8.3 names, paths of at most 128 characters); --host-names "
                       "takes it as written\n"},
        DiagnosticCase{"OutputInAMissingFolder",
                       [](const auto& d) { write_config(d, "log.txt", "review\\posts.txt"); }, 1,
                       kPostShown,
                       "kelpix: cannot open output file DIR/review/posts.txt: No such file or "
                       "directory" +
                           kNotWritten},
        DiagnosticCase{
            "OutputIsAFolder",
            [](const auto& d) { std::filesystem::create_directory(d / "posts.txt"); }, 1,
            kPostShown,
            "kelpix: cannot open output file DIR/posts.txt: Is a directory" + kNotWritten},
        DiagnosticCase{
            "ReadOnlyOutput",
            [](const auto& d) {
              // Written before the mode is set: afterwards an ordinary user could not write it
              // either.
              d.write("posts.txt", "old\r\n");
              ::chmod((d / "posts.txt").c_str(), 0444);
            },
            1,
            kPostShown,
            "kelpix: cannot open output file DIR/posts.txt: Permission denied" + kNotWritten,
            {"cfg.txt"},
            true},
        DiagnosticCase{"OutputNameTheDosRulesRefuse",
                       [](const auto& d) { write_config(d, "log.txt", "reviewfile.txt.1"); }, 1,
                       kPostShown,
                       "kelpix: cannot open output file reviewfile.txt.1: the name breaks the DOS "
                       "naming rules (8.3 names, paths of at most 128 characters); --host-names "
                       "takes it as written" +
                           kNotWritten},
        DiagnosticCase{"OutputIsTheLog",
                       [](const auto& d) { write_config(d, "log.txt", "LOG.TXT"); }, 1, kPostShown,
                       "kelpix: output file DIR/log.txt is the input file, and cannot be "
                       "written" +
                           kNotWritten},
        DiagnosticCase{
            "FullDevice", [](const auto& d) { write_config(d, "log.txt", "\\dev\\full"); }, 1,
            kPostShown, "kelpix: post 1 was not written to /dev/full: No space left on device\n"},
        DiagnosticCase{"LongLine",
                       [](const auto& d) {
                         d.write("log.txt", crlf_lines({"a", kLongLine, "ON-LINE", "POSTED"}));
                       },
                       1, heading_output() + "123" + found(1) + closing_output(),
                       "kelpix: line 2 of DIR/log.txt is longer than 32766 bytes and was not "
                       "read\n"},
        DiagnosticCase{"LongLines",
                       [](const auto& d) {
                         d.write("log.txt", crlf_lines({kLongLine, "a", kLongLine, kLongLine}));
                       },
                       1, heading_output() + "1234" + closing_output(),
                       "kelpix: line 1 of DIR/log.txt is longer than 32766 bytes and was not "
                       "read, and 2 more lines were not\n"},
        DiagnosticCase{"LfLog", [](const auto& d) { d.write("log.txt", lf_log()); }, 1,
                       heading_output() + "12" + closing_output(),
                       "kelpix: line 1 of DIR/log.txt is longer than 32766 bytes and was not "
                       "read; its lines end in LF: give --lf\n"}),
    [](const ::testing::TestParamInfo<DiagnosticCase>& info) { return info.param.name; });

// A full disk: the file may not grow past its first bytes. The posts are
// handed to the system together when the file is closed, and that fails.
TEST(Diagnostic, AFullDiskIsSaidWhenTheFileIsClosed) {
  ScratchDirectory directory;
  directory.write("log.txt", kLog + kLog);
  write_config(directory, "log.txt", "posts.txt");
  RunOptions options = in_directory(directory.path());
  options.file_size_limit = 10;
  const RunWithErrors run = run_keeping_errors({"cfg.txt"}, options);
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.output,
            heading_output() + "1" + found(1) + "4" + found(2) + closing_output());
  EXPECT_EQ(run.errors, "kelpix: cannot finish writing output file " +
                            (directory / "posts.txt").string() +
                            ": Disk full; it holds only the posts written before\n");
}

// Every run that starts under a small address space either keeps the long
// block or says which line or post it lost; too small to start is said too.
TEST(Diagnostic, EveryLossAtAMemoryLimitIsSaid) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves a vast range of addresses for its shadow memory, far beyond the
  // limits set below.
  GTEST_SKIP() << "the sanitized binary cannot run in a small address space";
#endif
  ScratchDirectory directory;
  std::vector<std::string> block{"bob ON-LINE", "bob POSTED"};
  // At 32000 bytes each line stays under the limit of 32766, so a loss here comes from memory and
  // not from length. The 1500 lines make one block of 48,000,000 bytes, a size between the
  // smallest and the largest limit tried.
  for (int line = 0; line < 1500; ++line) block.push_back(std::string(32000, 'a' + line % 26));
  block.push_back("bob OFF-LINE");
  directory.write("log.txt", crlf_lines(block));
  write_config(directory, "log.txt", "posts.txt");
  const std::string log = (directory / "log.txt").string();
  const std::string posts = (directory / "posts.txt").string();
  int losses = 0;
  for (rlim_t megabytes = 40; megabytes <= 120; megabytes += 8) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB of address space");
    // Each run starts without an output file, since runs append and the large posts would pile up.
    // In the first round there is nothing to remove, which is not an error.
    std::filesystem::remove(directory / "posts.txt");
    const RunOptions options = in_address_space(directory.path(), megabytes);
    const RunWithErrors run = run_keeping_errors({"cfg.txt"}, options);
    if (run.result.status == 0) {
      EXPECT_EQ(run.errors, "");
    } else if (run.result.status == 2) {
      EXPECT_EQ(run.errors, "kelpix: not enough memory to start\n");
    } else {
      ++losses;
      EXPECT_EQ(run.result.status, 1);
      // Needed because an empty text would pass everything below: the loop would find no line, and
      // the position and the size would both be 0.
      ASSERT_FALSE(run.errors.empty());
      std::size_t at = 0;
      // Takes the text one line at a time, moving past each LF. An unfinished last line is never
      // looked at here and leaves the position short of the end, which the check after the loop
      // catches: "ab", LF, "cd" stops at 3 of 5.
      for (std::size_t end; (end = run.errors.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = run.errors.substr(at, end - at);
        // A lost line is matched by its start and middle because its number varies. A lost post is
        // matched whole, since the log holds only post 1.
        EXPECT_TRUE(
            (line.starts_with("kelpix: line ") &&
             line.find(" of " + log + " could not be read (out of memory)") != std::string::npos) ||
            line ==
                "kelpix: post 1 could not be kept whole (no memory, and no room for "
                "a temporary file) and was not written to " +
                    posts)
            << line;
      }
      EXPECT_EQ(at, run.errors.size()) << "whole lines";
    }
  }
  // Whether a limit loses anything depends on the allocator: no count is
  // required, the lines are.
  (void)losses;
}

// A run that was done says nothing, quiet or not.
TEST(Diagnostic, AJobDoneSaysNothing) {
  ScratchDirectory directory;
  directory.write("log.txt", kLog);
  write_config(directory, "log.txt", "posts.txt");
  // The first list spells out its type because the loop takes its element type from it; a bare
  // braced list has none to give.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"cfg.txt"}, {"--quiet", "cfg.txt"}}) {
    const RunWithErrors run = run_keeping_errors(arguments, in_directory(directory.path()));
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.result.output, arguments.size() == 1 ? kPostShown : "");
  }
  // Two copies of the post, one from each run: the quiet run still writes its posts, and writes
  // them after those already in the file.
  EXPECT_EQ(directory.read("posts.txt"),
            crlf_lines({"ON-LINE", "POSTED", "OFF-LINE", " ", " "}) +
                crlf_lines({"ON-LINE", "POSTED", "OFF-LINE", " ", " "}));
}

// --quiet leaves out the report whatever else is asked, but not what
// --help and --version print.
TEST(Diagnostic, QuietCombinesWithTheOtherOptions) {
  ScratchDirectory directory;
  directory.write("log.txt", "ON-LINE\nPOSTED\n");
  // The config ends its lines in LF too, so the run succeeds only if --lf still works with the
  // other options around it.
  directory.write("cfg.txt", "log.txt\nposts.txt\n");
  const RunWithErrors run = run_keeping_errors({"--lf", "--quiet", "--sessions", "cfg.txt"},
                                               in_directory(directory.path()));
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.output, "");
  // The log ends inside the block, which completes the post; its two closing blank lines end in LF
  // like the rest.
  EXPECT_EQ(directory.read("posts.txt"), "ON-LINE\nPOSTED\n \n \n");
  const RunResult version = run_kelpix({"--quiet", "--version"}, in_directory(directory.path()));
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.output.starts_with("kelpix ")) << version.output;
}

}  // namespace
}  // namespace kelpix::testing
