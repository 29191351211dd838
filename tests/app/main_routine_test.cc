#include "app/main_routine.h"

#include <gtest/gtest.h>

#include <string>

#include "app/app_run.h"

namespace kelpix::app {
namespace {

constexpr std::string_view kClosing = "no more message posts to process\r\n\r\n";

bool ends_with(const std::string& text, std::string_view end) { return text.ends_with(end); }

// The config-format complaint is the main routine's one subroutine: both
// failing config reads call it, it shows the complaint, and the finish
// sequence follows; the error number stays the read's.
TEST(MainRoutine, EitherFailingConfigReadCallsTheFormatComplaint) {
  for (const char* config : {"", "IN.TXT\r\n"}) {
    AppRun run;
    run.disk.add("C:\\CFG.TXT", config);
    run.run_main_routine();
    EXPECT_TRUE(ends_with(run.shown(),
                          "looking...\r\nThere is a problem with the format of the config file\r\n"
                          "no more message posts to process\r\n\r\n"))
        << run.shown();
    EXPECT_EQ(run.trap.error_number(), 62.0f);
    EXPECT_FALSE(run.files.is_open(kConfigFile));
    EXPECT_FALSE(run.disk.exists("C:\\OUT.TXT"));
  }
}

// The calls of a whole run, one after the other, made to fail: whatever
// fails, the run reaches its closing lines with every file closed, and the
// output file holds whole lines only.
TEST(MainRoutine, EveryHostCallCanFailAndTheRunStillFinishes) {
  AppRun clean;
  clean.add_config();
  clean.add_input(kOnePostLog);
  clean.run_main_routine();
  ASSERT_EQ(clean.output_file(), "x ON-LINE\r\nb POSTED\r\nc OFF-LINE\r\n \r\n \r\n");
  const int calls = static_cast<int>(clean.disk.calls.size());
  for (int failing = 1; failing <= calls; ++failing) {
    AppRun run;
    run.add_config();
    run.add_input(kOnePostLog);
    run.disk.fail_call = failing;
    run.run_main_routine();
    const std::string where =
        "call " + std::to_string(failing) + ": " + clean.disk.calls[failing - 1];
    EXPECT_TRUE(ends_with(run.shown(), kClosing)) << where;
    EXPECT_EQ(run.disk.open_handles(), 0) << where;
    const std::string output = run.output_file();
    EXPECT_TRUE(output.empty() || ends_with(output, "\r\n")) << where;
  }
}

}  // namespace
}  // namespace kelpix::app
