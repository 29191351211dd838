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

// When appending to the output file fails, the open for output that follows
// never empties a file that exists: one that holds bytes is left as it is
// and the job is not done; only an empty one takes the posts. The screen is
// the same as when the append works.
struct ExistingOutputCase {
  const char* name;
  std::string before;
  host::DiskStatus read_open;    // what an open asking to read gets
  host::DiskStatus read_status;  // what every read of it answers
  std::string after;
};

class ExistingOutput : public ::testing::TestWithParam<ExistingOutputCase> {};

TEST_P(ExistingOutput, IsNeverEmptiedWhenItCannotBeAppendedTo) {
  const ExistingOutputCase& output = GetParam();
  AppRun appended;
  appended.add_config();
  appended.add_input(kOnePostLog);
  appended.disk.add("C:\\OUT.TXT", output.before);
  ASSERT_TRUE(MainRoutine(appended.trap, appended.files, appended.console).run("CFG.TXT"));

  AppRun run;
  run.add_config();
  run.add_input(kOnePostLog);
  fakes::FakeDisk::File& file = run.disk.add("C:\\OUT.TXT", output.before);
  file.read_open = output.read_open;
  file.read_status = output.read_status;
  EXPECT_FALSE(MainRoutine(run.trap, run.files, run.console).run("CFG.TXT"));
  EXPECT_EQ(run.output_file(), output.after);
  EXPECT_EQ(run.shown(), appended.shown());
  EXPECT_EQ(run.disk.open_handles(), 0);
}

const std::string kOldPosts = "an old post\r\n \r\n \r\n";
const std::string kThePost = "x ON-LINE\r\nb POSTED\r\nc OFF-LINE\r\n \r\n \r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ExistingOutput,
    ::testing::Values(ExistingOutputCase{"LastBytesUnreadable", kOldPosts, host::DiskStatus::kOk,
                                         host::DiskStatus::kHardwareFault, kOldPosts},
                      ExistingOutputCase{"WrittenButNotRead", kOldPosts, host::DiskStatus::kRefused,
                                         host::DiskStatus::kOk, kOldPosts},
                      ExistingOutputCase{"EmptyAndWrittenButNotRead", "",
                                         host::DiskStatus::kRefused, host::DiskStatus::kOk,
                                         kThePost}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpix::app
