// A whole run on the real disk, once for every call that the engine makes
// on the system (reads, writes, lengths, cuts, locks, identities and the
// flush to the disk, of the log, the output file and the temporary file
// alike, and the opens and identities of paths), with the n-th one
// failing, for n = 1, 2, ... until a run makes fewer calls than n: under the
// real batches of held whole writes, handed over on the disk's worker (and
// the log read ahead on a reader), and again without workers.
// A call may also fail and every one after it but the cuts (a disk that
// stays full or broken). Whatever fails, the output file holds its old content and then the first
// posts of the full run, none left out before the last one there, and the
// exit status is 1 whenever a post is missing.
#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "app/console_screen.h"
#include "app/main_routine.h"
#include "console/redirected_console.h"
#include "files/file_table.h"
#include "posix_disk_fixture.h"
#include "runtime/end_actions.h"
#include "runtime/exit_status.h"
#include "runtime/program_frame.h"
#include "support/failing_file_calls.h"
#include "support/fake_process.h"
#include "support/posts_log.h"
#include "support/terminal_fake.h"

namespace kelpix::files {
namespace {

using fakes::CallFaults;

// Every line is 16 bytes with its line end.
std::string line16(const std::string& text) {
  std::string line = text;
  line.resize(14, '.');
  return line + "\r\n";
}

// Many small posts, so that the output's whole writes go out in several
// batches, and a post of 6000 lines, whose lines past the 1000th wait in a
// temporary file (more than its write-behind holds).
testing::PostsLog make_log() {
  std::vector<std::pair<std::string, int>> users_and_lines = {{"ann", 4}, {"bob", 6000}};
  for (int post = 0; post < 2000; ++post) {
    users_and_lines.emplace_back("u" + std::to_string(post), 12);
  }
  users_and_lines.emplace_back("dee", 3);
  testing::PostsLog log = testing::posts_log(users_and_lines, line16);
  log.log += line16("the end");
  return log;
}

struct Fault {
  const char* name;
  CallFaults::Kind kind;
  host::DiskStatus status;
  // The system's own code for the failure, which an open gives.
  int error;
  bool from_then_on = false;
};

std::ostream& operator<<(std::ostream& out, const Fault& fault) { return out << fault.name; }

const Fault kFaults[] = {
    {"HardwareFault", CallFaults::Kind::kStatus, host::DiskStatus::kHardwareFault, EIO},
    {"DiskFull", CallFaults::Kind::kStatus, host::DiskStatus::kDiskFull, ENOSPC},
    {"ShortWrite", CallFaults::Kind::kShortWrite, host::DiskStatus::kDiskFull, ENOSPC},
    {"StaysBroken", CallFaults::Kind::kStatus, host::DiskStatus::kHardwareFault, EIO, true},
    {"StaysFull", CallFaults::Kind::kShortWrite, host::DiskStatus::kDiskFull, ENOSPC, true},
};

class EngineFaultLoop : public PosixDiskTest,
                        public ::testing::WithParamInterface<std::tuple<Fault, bool>> {
 protected:
  struct Outcome {
    int status = -1;
    std::string output;
    int calls = 0;
    bool failed = false;
  };

  Outcome run_failing_call(const testing::PostsLog& log, const std::string& before, int fail_call) {
    spit(directory / "CFG.TXT", "IN.TXT\r\nOUT.TXT\r\n");
    spit(directory / "IN.TXT", log.log);
    spit(directory / "OUT.TXT", before);
    fs::current_path(directory);
    auto faults = std::make_shared<CallFaults>();
    faults->fail_call = fail_call;
    const Fault& fault = std::get<0>(GetParam());
    const bool workers = std::get<1>(GetParam());
    faults->kind = fault.kind;
    faults->status = fault.status;
    faults->from_then_on = fault.from_then_on;
    Outcome outcome;
    {
      host::PosixDisk disk(
          workers ? host::PosixDisk::HandOvers::on_their_own_thread
                  : host::PosixDisk::HandOvers::by_the_caller,
          host::PosixDisk::ReadAhead::on_its_own_thread,
          [faults](std::unique_ptr<io::FileCalls> system) {
            return std::make_unique<fakes::FailingFileCalls>(std::move(system), faults);
          },
          [faults, &fault](std::unique_ptr<host::PosixDisk::SystemCalls> system) {
            return std::make_unique<fakes::FailingSystemCalls<host::PosixSystem>>(
                std::move(system), faults, fault.error);
          });
      ::kelpix::testing::FakeTerminal terminal;
      terminal.is_terminal = false;
      console::RedirectedConsole console(terminal, false);
      app::ConsoleScreen screen(console);
      FileTable files(disk, screen);
      runtime::EndActions end_actions;
      end_actions.add([&] { files.close_all(); });
      fakes::FakeProcess process;
      outcome.status = runtime::run_main_routine(
          process, process.standard_output, end_actions, {}, [&](runtime::ErrorTrap& trap) {
            return app::MainRoutine(trap, files, console).run("CFG.TXT");
          });
    }
    outcome.output = slurp(directory / "OUT.TXT");
    outcome.calls = faults->calls;
    outcome.failed = faults->failed;
    return outcome;
  }
};

TEST_P(EngineFaultLoop, LeavesTheOldContentAndWholePostsAndSaysSo) {
  const testing::PostsLog log = make_log();
  const std::string before = "an old post\r\n \r\n \r\n";
  std::string all_posts;
  for (const std::string& post : log.posts) all_posts += post;

  const Outcome clean = run_failing_call(log, before, 0);
  ASSERT_EQ(clean.status, runtime::kJobDone);
  ASSERT_EQ(clean.output, before + all_posts);

  int runs_that_lost_posts = 0;
  int calls_failed = 0;
  for (int fail_call = 1;; ++fail_call) {
    SCOPED_TRACE("call " + std::to_string(fail_call) + " fails");
    const Outcome outcome = run_failing_call(log, before, fail_call);
    if (!outcome.failed) {
      EXPECT_EQ(outcome.status, runtime::kJobDone) << "no call failed";
      EXPECT_EQ(outcome.output, before + all_posts);
      break;
    }
    ++calls_failed;
    std::string_view posts = outcome.output;
    ASSERT_TRUE(posts.starts_with(before)) << "the old content is kept";
    posts.remove_prefix(before.size());
    EXPECT_GE(testing::first_posts_in(posts, log.posts), 0)
        << "only whole posts follow it, " << outcome.output.size() << " bytes";
    if (outcome.output != before + all_posts) {
      EXPECT_EQ(outcome.status, runtime::kJobNotDone) << "posts were lost";
      ++runs_that_lost_posts;
    } else {
      EXPECT_TRUE(outcome.status == runtime::kJobDone || outcome.status == runtime::kJobNotDone);
    }
  }
  EXPECT_GT(runs_that_lost_posts, 0);
  std::cout << std::get<0>(GetParam()).name
            << (std::get<1>(GetParam()) ? " on workers" : " without workers") << ": "
            << calls_failed << " calls failed in turn, " << runs_that_lost_posts
            << " runs lost posts\n";
}

INSTANTIATE_TEST_SUITE_P(Faults, EngineFaultLoop,
                         ::testing::Combine(::testing::ValuesIn(kFaults), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "OnWorkers" : "WithoutWorkers");
                         });

}  // namespace
}  // namespace kelpix::files
