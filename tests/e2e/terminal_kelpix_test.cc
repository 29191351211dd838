// The real kelpix on a terminal: the usage run, as the report functions and
// the cell model say it must look, at several sizes and start positions.
#include <gtest/gtest.h>

#include <string>

#include "support/terminal_expected_screen.h"
#include "support/terminal_harness.h"
#include "support/terminal_report_runs.h"

namespace kelpix::testing {
namespace {

struct UsageCase {
  int columns;
  int rows;
  host::CursorPosition start;
};

void PrintTo(const UsageCase& c, std::ostream* out) {
  *out << c.columns << "x" << c.rows << " at " << c.start.row << "," << c.start.column;
}

class KelpixOnATerminal : public ::testing::TestWithParam<UsageCase> {};

TEST_P(KelpixOnATerminal, UsageRunWithoutArguments) {
  const UsageCase& c = GetParam();
  TerminalRun run;
  // Standard error, which says that no config file was given, goes
  // elsewhere: the screen is the report's alone.
  run.arguments = {"/bin/sh", "-c", "exec \"$0\" 2>/dev/null", KELPIX_BINARY};
  run.columns = c.columns;
  run.rows = c.rows;
  run.screen_before = screen_before(c.columns, c.rows);
  run.start = c.start;
  const TerminalRunResult result = run_in_terminal(run);
  EXPECT_EQ(result.exit_status, 2);
  ExpectedScreen(run_usage, c.columns, c.rows, c.start, false).check(result.screen);
}

INSTANTIATE_TEST_SUITE_P(Sizes, KelpixOnATerminal,
                         ::testing::Values(UsageCase{80, 25, {12, 1}}, UsageCase{80, 25, {25, 1}},
                                           UsageCase{40, 25, {12, 1}}, UsageCase{40, 25, {25, 1}},
                                           UsageCase{100, 37, {18, 1}},
                                           UsageCase{100, 37, {37, 1}}));

}  // namespace
}  // namespace kelpix::testing
