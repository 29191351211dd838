// A quiet run on a terminal: the terminal gets nothing of the report and is
// not even asked where its cursor is; what went wrong is the one line that
// standard error, the same terminal here, gets.
#include <gtest/gtest.h>

#include <string>

#include "support/run_fixture.h"
#include "support/terminal_harness.h"

namespace kelpix::testing {
namespace {

TerminalRun quiet_run(const ScratchDirectory& directory) {
  TerminalRun run;
  run.arguments = {KELPIX_BINARY, "--quiet", "cfg.txt"};
  run.working_directory = directory.path().string();
  // Answered only when asked: a run that asks shows it in its bytes.
  run.answer_ahead = false;
  return run;
}

TEST(QuietOnATerminal, AJobDoneWritesNothingAndAsksNothing) {
  ScratchDirectory directory;
  directory.write("log.txt", crlf_lines({"ON-LINE", "POSTED", "OFF-LINE"}));
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  const TerminalRunResult result = run_in_terminal(quiet_run(directory));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(directory.read("posts.txt"), crlf_lines({"ON-LINE", "POSTED", "OFF-LINE", " ", " "}));
}

TEST(QuietOnATerminal, AFailureWritesItsOneLine) {
  ScratchDirectory directory;
  directory.write("cfg.txt", config_lines("missing.log", "posts.txt"));
  const TerminalRunResult result = run_in_terminal(quiet_run(directory));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "kelpix: cannot open input file " +
                               (directory / "missing.log").string() +
                               ": No such file or directory\r\n");
}

}  // namespace
}  // namespace kelpix::testing
