// A whole run on the in-memory disk, once for every host call that can fail:
// the n-th call fails, for n = 1, 2, ... until a run makes fewer calls than
// n. Whatever fails, the output file holds its old content and then the
// first posts of the full run, none left out before the last one there, and
// the exit status says whether all of them arrived.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console_screen.h"
#include "app/main_routine.h"
#include "console/redirected_console.h"
#include "files/file_table.h"
#include "runtime/end_actions.h"
#include "runtime/exit_status.h"
#include "runtime/program_frame.h"
#include "support/fake_disk.h"
#include "support/fake_process.h"
#include "support/posts_log.h"
#include "support/terminal_fake.h"

namespace kelpix::app {
namespace {

// Every line is 16 bytes with its line end, so a read of 512 bytes never
// ends inside a line.
std::string line16(const std::string& text) {
  std::string line = text;
  line.resize(14, '.');
  return line + "\r\n";
}

// Three short posts around a post of 6000 lines, whose lines past the
// 1000th wait in a temporary file (more than its buffer of 64 KiB holds, so
// they are written there and read back).
testing::PostsLog make_log() {
  testing::PostsLog log =
      testing::posts_log({{"ann", 4}, {"bob", 6000}, {"cid", 5}, {"dee", 3}}, line16);
  log.log += line16("the end");
  return log;
}

struct Outcome {
  int status = -1;
  std::string output;  // the output file
  std::size_t calls = 0;
};

Outcome run_failing_call(const testing::PostsLog& log, const std::string& before, int fail_call,
                         host::DiskStatus fail_status) {
  fakes::FakeDisk disk;
  disk.add("C:\\CFG.TXT", "IN.TXT\r\nOUT.TXT\r\n");
  disk.add("C:\\IN.TXT", log.log);
  disk.add("C:\\OUT.TXT", before);
  disk.fail_call = fail_call;
  disk.fail_status = fail_status;
  testing::FakeTerminal terminal;
  terminal.is_terminal = false;
  console::RedirectedConsole console(terminal, false);
  ConsoleScreen screen(console);
  files::FileTable files(disk, screen);
  runtime::EndActions end_actions;
  end_actions.add([&] { files.close_all(); });
  fakes::FakeProcess process;

  Outcome outcome;
  outcome.status = runtime::run_main_routine(
      process, process.standard_output, end_actions, {},
      [&](runtime::ErrorTrap& trap) { return MainRoutine(trap, files, console).run("CFG.TXT"); });
  outcome.output = disk.file("C:\\OUT.TXT").content;
  outcome.calls = disk.calls.size();
  return outcome;
}

class FailingHostCall : public ::testing::TestWithParam<host::DiskStatus> {};

TEST_P(FailingHostCall, LeavesTheOldContentAndWholePostsAndSaysSo) {
  const testing::PostsLog log = make_log();
  const std::string before = "an old post\r\n \r\n \r\n";
  std::string all_posts;
  for (const std::string& post : log.posts) all_posts += post;

  const Outcome clean = run_failing_call(log, before, 0, GetParam());
  ASSERT_EQ(clean.status, runtime::kJobDone);
  ASSERT_EQ(clean.output, before + all_posts);

  int runs_that_lost_posts = 0;
  for (int fail_call = 1;; ++fail_call) {
    SCOPED_TRACE("call " + std::to_string(fail_call) + " fails");
    const Outcome outcome = run_failing_call(log, before, fail_call, GetParam());
    // Not even a failed append empties the file.
    std::string_view posts = outcome.output;
    ASSERT_TRUE(posts.starts_with(before)) << "the old content is kept";
    posts.remove_prefix(before.size());
    EXPECT_GE(testing::first_posts_in(posts, log.posts), 0) << outcome.output.size();
    const bool all_arrived = outcome.output == before + all_posts;
    if (!all_arrived) {
      EXPECT_EQ(outcome.status, runtime::kJobNotDone) << "posts were lost";
      ++runs_that_lost_posts;
    } else {
      EXPECT_TRUE(outcome.status == runtime::kJobDone || outcome.status == runtime::kJobNotDone);
    }
    if (outcome.calls < static_cast<std::size_t>(fail_call)) {
      EXPECT_EQ(outcome.status, runtime::kJobDone) << "no call failed";
      break;
    }
  }
  EXPECT_GT(runs_that_lost_posts, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingHostCall,
                         ::testing::Values(host::DiskStatus::kHardwareFault,
                                           host::DiskStatus::kDiskFull),
                         [](const auto& info) {
                           return info.param == host::DiskStatus::kDiskFull ? "DiskFull"
                                                                            : "HardwareFault";
                         });

}  // namespace
}  // namespace kelpix::app
