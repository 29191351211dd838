/*
 * Runs main routines through run_main_routine on a fake process and checks the exit status and the
 * exact text left behind. End actions, hooks and error reports all write to the same output
 * string, so comparing that one string checks both what happened and in what order. The statements
 * a routine passes to trap.run are counted, and the count appears in hex as the last part of the
 * address in a report. A failure thrown outside trap.run, before any statement, therefore shows
 * 0000:0000. Where a prompt is due, it comes after the end actions.
 */
#include "runtime/program_frame.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>

#include "runtime/run_error.h"
#include "support/fake_process.h"

namespace kelpix::runtime {
namespace {

// A main routine that did its job whenever it returns.
MainRoutine job_done(std::function<void(ErrorTrap&)> routine) {
  // The routine is moved into the closure, so the result stays valid after the parameter is gone.
  // With true as the fixed answer, a status other than 0 in these tests comes from an error or a
  // signal.
  return [routine = std::move(routine)](ErrorTrap& trap) {
    routine(trap);
    return true;
  };
}

// kHangUp's number on POSIX, where it exists; the fake process takes any
// interruption's number.
constexpr int kHangUp = 1;

const std::string kPrompt = "\r\nHit any key to return to system<key>\r\n";

// A frame on a fake process whose end actions and hook leave their marks in
// the recorded output, so the order of everything can be read off it.
class ProgramFrameTest : public ::testing::Test {
 protected:
  // End actions run in the order they were added, so one that a test adds later runs after these
  // two marks. Tests that need a failing action to come first, or no marks at all, build their own
  // EndActions. The closures hold this and must not outlive the fixture.
  void SetUp() override {
    end_actions.add([this] { process.output += "[files closed]"; });
    end_actions.add([this] { process.output += "[terminal restored]"; });
    hooks.before_fatal_report = [this] { process.output += "[screen up to date]"; };
  }

  int run(const std::function<void(ErrorTrap&)>& main_routine) {
    return run_main_routine(process, process.standard_output, end_actions, hooks,
                            job_done(main_routine));
  }

  fakes::FakeProcess process;
  EndActions end_actions;
  FrameHooks hooks;
};

TEST_F(ProgramFrameTest, TheEndRunsTheEndActionsWithoutAPrompt) {
  process.input_is_console = process.output_is_console = true;
  int statements = 0;
  const int status = run([&](ErrorTrap& trap) {
    trap.run([&] { ++statements; });
    // The raised error ends this statement alone; the third one still runs, which is why the count
    // below is 2.
    trap.run([] { raise(kFileNotFound); });  // trapped: the run goes on
    trap.run([&] { ++statements; });
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(statements, 2);
  EXPECT_EQ(process.output, "[files closed][terminal restored]");
  EXPECT_EQ(process.key_waits, 0);
  EXPECT_TRUE(process.interruptions_caught);
}

// A main routine that says the job was not done ends the same way, with
// status 1.
TEST_F(ProgramFrameTest, AJobNotDoneEndsTheSameWayWithItsOwnStatus) {
  const int status =
      run_main_routine(process, process.standard_output, end_actions, hooks, [](ErrorTrap& trap) {
        // The same trapped error leaves status 0 in the test above, so it is the false returned
        // below that decides the status here.
        trap.run([] { raise(kFileNotFound); });
        return false;
      });
  EXPECT_EQ(status, kJobNotDone);
  EXPECT_EQ(process.output, "[files closed][terminal restored]");
  EXPECT_EQ(process.key_waits, 0);
}

TEST_F(ProgramFrameTest, AFatalErrorIsReportedThenTheEndActionsRun) {
  const int status = run([](ErrorTrap& trap) {
    trap.run([] {});
    trap.run([] {});
    // The third statement is counted before its body fails, hence address 0000:0003. The error
    // leaves the whole routine, so the fourth statement is never reached.
    trap.run([] { throw FatalError{kOutOfStackSpace}; });
    trap.run([] { ADD_FAILURE() << "ran after a fatal error"; });
  });
  EXPECT_EQ(status, kRunNotFinished);
  EXPECT_EQ(process.output,
            "[screen up to date]"
            "\r\nOut of stack space in line 0 of module KELPIX   at address 0000:0003\r\n"
            "[files closed][terminal restored]");
}

// The run hears of every fatal error report, after it, with its number: an
// end action that fails is reported too.
TEST_F(ProgramFrameTest, EveryFatalErrorReportIsToldWithItsNumber) {
  hooks.after_fatal_report = [this](int number) {
    process.output += "[told " + std::to_string(number) + "]";
  };
  // The flag lets the action fail on its first call only, so a further call would add no second
  // report. It was added after the two marks of SetUp, and so its report follows them.
  bool failed_once = false;
  end_actions.add([&] {
    if (!failed_once) {
      failed_once = true;
      raise(kDiskFull);
    }
  });
  const int status = run([](ErrorTrap&) { throw FatalError{kOutOfStackSpace}; });
  EXPECT_EQ(status, kRunNotFinished);
  EXPECT_EQ(process.output,
            "[screen up to date]"
            "\r\nOut of stack space in line 0 of module KELPIX   at address 0000:0000\r\n"
            "[told 256][files closed][terminal restored]"
            "\r\nDisk full in line 0 of module KELPIX   at address 0000:0000\r\n"
            "[told 61]");
}

TEST_F(ProgramFrameTest, ThePromptWaitsOnlyWhenInputAndOutputAreBothTheConsole) {
  struct Case {
    bool input, output, prompt;
  };
  // The four cases cover each pairing of the two flags; a prompt is due for the first alone.
  for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                       Case{false, false, false}}) {
    // A new process, no end actions and empty hooks leave nothing but the report and the possible
    // prompt in the output.
    fakes::FakeProcess console_process;
    console_process.input_is_console = c.input;
    console_process.output_is_console = c.output;
    EndActions none;
    const int status = run_main_routine(
        console_process, console_process.standard_output, none, {},
        job_done([](ErrorTrap& trap) { trap.run([] { throw FatalError{kStringSpaceCorrupt}; }); }));
    EXPECT_EQ(status, kRunNotFinished);
    const std::string report =
        "\r\nString space corrupt in line 0 of module KELPIX   at address 0000:0001\r\n";
    EXPECT_EQ(console_process.output, c.prompt ? report + kPrompt : report);
    EXPECT_EQ(console_process.key_waits, c.prompt ? 1 : 0);
  }
}

TEST_F(ProgramFrameTest, NoLineNumberHasNoLinePart) {
  process.input_is_console = process.output_is_console = true;
  run([](ErrorTrap&) { throw FatalError{kNoLineNumber}; });
  EXPECT_EQ(process.output,
            "[screen up to date]\r\nNo line number in module KELPIX   at address 0000:0000\r\n"
            "[files closed][terminal restored]" +
                kPrompt);
}

TEST_F(ProgramFrameTest, UntrappedFailuresAreFatal) {
  struct Case {
    std::function<void()> failure;
    std::string text;
  };
  // These failures are thrown outside trap.run, so even kDiskFull, which a statement could trap,
  // ends the run. An exception without an error number is reported as unprintable, except that
  // bad_alloc counts as running out of string space.
  const Case cases[] = {
      {[] { raise(kDiskFull); }, "Disk full in line 0 of "},
      {[] { throw std::runtime_error("no number"); }, "Unprintable error in line 0 of "},
      {[] { throw std::bad_alloc(); }, "Out of string space in line 0 of "},
  };
  for (const auto& c : cases) {
    fakes::FakeProcess plain;
    EndActions none;
    EXPECT_EQ(run_main_routine(plain, plain.standard_output, none, {},
                               job_done([&](ErrorTrap&) { c.failure(); })),
              kRunNotFinished);
    EXPECT_EQ(plain.output, "\r\n" + c.text + "module KELPIX   at address 0000:0000\r\n");
  }
}

TEST_F(ProgramFrameTest, AnErrorInTheHandlerIsFatal) {
  // A number outside 1 to 255 cannot be trapped and takes the fatal way out.
  run([](ErrorTrap& trap) {
    trap.run([] {});
    trap.run([] { raise(300); });
  });
  EXPECT_EQ(process.output,
            "[screen up to date]"
            "\r\nUnprintable error in line 0 of module KELPIX   at address 0000:0002\r\n"
            "[files closed][terminal restored]");
}

TEST_F(ProgramFrameTest, AnEndActionThatFailsAtTheEndIsFatalAndTheRestStillRun) {
  EndActions failing_close;
  failing_close.add([this] {
    process.output += "[close fails]";
    raise(kDiskFull);
  });
  failing_close.add([this] { process.output += "[terminal restored]"; });
  process.input_is_console = process.output_is_console = true;
  const int status = run_main_routine(process, process.standard_output, failing_close, hooks,
                                      job_done([](ErrorTrap& trap) {
                                        // Twenty statements run and the end counts as one more: 21
                                        // is 15 in hex, so the report shows 0000:0015. A routine
                                        // left by an exception does not reach that extra count.
                                        for (int statement = 0; statement < 20; ++statement)
                                          trap.run([] {});
                                      }));
  EXPECT_EQ(status, kRunNotFinished);
  // The end statement is the 21st.
  EXPECT_EQ(process.output,
            "[close fails][screen up to date]"
            "\r\nDisk full in line 0 of module KELPIX   at address 0000:0015\r\n"
            "[terminal restored]" +
                kPrompt);
}

TEST_F(ProgramFrameTest, AnInterruptionStopsAtTheNextStatementAndRunsTheEndActions) {
  int statements = 0;
  const int status = run([&](ErrorTrap& trap) {
    trap.run([&] { ++statements; });
    trap.run([&] {
      ++statements;
      // The signal arrives while the second statement is running. That statement finishes and the
      // third never starts, so the count stays at 2. The hook's mark is missing from the output
      // because an interruption alone makes no fatal report.
      process.pending_signal = SIGTERM;
    });
    trap.run([&] { ++statements; });
  });
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(statements, 2);
  EXPECT_EQ(process.output, "[files closed][terminal restored]");
}

TEST_F(ProgramFrameTest, AFailingEndActionAfterAnInterruptionIsReported) {
  EndActions failing_close;
  failing_close.add([] { raise(kDiskFull); });
  failing_close.add([this] { process.output += "[terminal restored]"; });
  const int status = run_main_routine(process, process.standard_output, failing_close, hooks,
                                      job_done([&](ErrorTrap& trap) {
                                        // The signal is already pending when the first statement
                                        // is due, so the run stops before counting it and the
                                        // later report shows 0000:0000. The failed end action is
                                        // reported but does not replace the interruption's status,
                                        // 128 + 1 = 129.
                                        process.pending_signal = kHangUp;
                                        trap.run([] {});
                                      }));
  EXPECT_EQ(status, 128 + kHangUp);
  EXPECT_EQ(process.output,
            "[screen up to date]"
            "\r\nDisk full in line 0 of module KELPIX   at address 0000:0000\r\n"
            "[terminal restored]");
}

TEST_F(ProgramFrameTest, ASignalBeforeThePromptSkipsIt) {
  process.input_is_console = process.output_is_console = true;
  // This action runs last, after the fatal error has been reported but before the prompt would be
  // shown. The signal's status then takes the place of kRunNotFinished.
  end_actions.add([this] { process.pending_signal = SIGINT; });
  const int status = run([](ErrorTrap&) { throw FatalError{kOutOfStackSpace}; });
  EXPECT_EQ(status, 128 + SIGINT);
  EXPECT_EQ(process.key_waits, 0);
}

TEST_F(ProgramFrameTest, ASignalDuringTheKeyWaitEndsTheRunWithItsStatus) {
  process.input_is_console = process.output_is_console = true;
  // Here the signal comes once the wait has begun, so the prompt is already in the output and one
  // key wait is counted, unlike in the test above.
  process.while_awaiting_key = [this] { process.pending_signal = SIGTERM; };
  const int status = run([](ErrorTrap&) { throw FatalError{kOutOfStackSpace}; });
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(process.key_waits, 1);
  EXPECT_TRUE(process.output.ends_with(kPrompt));
}

TEST_F(ProgramFrameTest, TheHookRunsOnceEvenForSeveralReports) {
  // Both actions fail, and the second still runs after the first. With the routine's own error
  // that makes three reports, but the hook's mark stands only before the first. These actions
  // replace the fixture's, so no closing marks appear.
  EndActions two_failures;
  two_failures.add([] { raise(kDiskFull); });
  two_failures.add([] { raise(kDeviceFault); });
  run_main_routine(process, process.standard_output, two_failures, hooks,
                   job_done([](ErrorTrap&) { throw FatalError{kStringSpaceCorrupt}; }));
  EXPECT_EQ(process.output,
            "[screen up to date]"
            "\r\nString space corrupt in line 0 of module KELPIX   at address 0000:0000\r\n"
            "\r\nDisk full in line 0 of module KELPIX   at address 0000:0000\r\n"
            "\r\nDevice fault in line 0 of module KELPIX   at address 0000:0000\r\n");
}

}  // namespace
}  // namespace kelpix::runtime
