/*
 * Runs small lambdas as the statements of a program under an ErrorTrap and checks what happens
 * after one fails. An error raised in run or holds is caught there and its number kept, so control
 * goes on with the next statement in the C++ code. Fatal errors and interruptions leave the trap
 * as exceptions instead. Most tests record the statements that ran in a Trace or a counter, then
 * compare that with the trap's error number.
 */
#include "runtime/error_trap.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/run_error.h"

namespace kelpix::runtime {
namespace {

// Records which statements ran, in order.
struct Trace {
  std::vector<std::string> steps;
  // The lambda keeps a pointer to this Trace, so the Trace must outlive each statement made from
  // it. The name is copied.
  auto step(std::string name) {
    return [this, name] { steps.push_back(name); };
  }
  // The name is recorded before the error is raised, so a failing statement still appears in the
  // steps.
  auto failing(std::string name, int number) {
    return [this, name, number] {
      steps.push_back(name);
      raise(number);
    };
  }
};

using Steps = std::vector<std::string>;

TEST(ResumeRule, GuardedPartOfAConditionalGoesOnWithItsNextStatement) {
  ErrorTrap trap;
  Trace trace;
  // IF condition THEN a : b (fails) : c
  if (trap.holds([] { return true; })) {
    trap.run(trace.step("a"));
    trap.run(trace.failing("b", kBadFileNameOrNumber));
    trap.run(trace.step("c"));
  }
  trap.run(trace.step("after"));
  EXPECT_EQ(trace.steps, (Steps{"a", "b", "c", "after"}));
  EXPECT_EQ(trap.error_number(), 52.0f);
}

TEST(ResumeRule, AFailingTestRunsWhatItGuards) {
  ErrorTrap trap;
  Trace trace;
  bool tested = false;
  // The return type is written out because the body has no return statement and would otherwise
  // give void.
  if (trap.holds([&]() -> bool {
        tested = true;
        raise(kOverflow);
      })) {
    trap.run(trace.step("guarded"));
  }
  EXPECT_TRUE(tested);
  EXPECT_EQ(trace.steps, (Steps{"guarded"}));
  EXPECT_EQ(trap.error_number(), 6.0f);
  // A test that completes decides as usual.
  EXPECT_FALSE(trap.holds([] { return false; }));
}

TEST(ResumeRule, AFailingLoopTestCountsAsHolding) {
  ErrorTrap trap;
  int passes = 0;
  // WHILE test: the test fails on the first pass only, then ends the loop.
  while (trap.holds([&]() -> bool {
    if (passes == 0) raise(kInputPastEnd);
    return passes < 3;
  })) {
    ++passes;
  }
  // The failing test at 0 lets the body run, which makes passes 1. The tests at 1 and 2 hold, and
  // the one at 3 ends the loop.
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(trap.error_number(), 62.0f);
}

TEST(ResumeRule, FailingStatementInACountedLoopGoesOnWithTheBody) {
  ErrorTrap trap;
  Trace trace;
  // FOR i = 1 TO 3: write (fails on 2) : count : NEXT
  int written = 0;
  for (int index = 1; index <= 3; ++index) {
    trap.run([&] {
      if (index == 2) raise(kDiskFull);
      ++written;
    });
    trap.run(trace.step("count " + std::to_string(index)));
  }
  // On pass 2 the error leaves the lambda before the increment, so only passes 1 and 3 count,
  // while the step after it runs on all three.
  EXPECT_EQ(written, 2);
  EXPECT_EQ(trace.steps, (Steps{"count 1", "count 2", "count 3"}));
  EXPECT_EQ(trap.error_number(), 61.0f);
}

TEST(ResumeRule, AFailedStatementStoresNothing) {
  ErrorTrap trap;
  // An index outside the integer range overflows before it is stored.
  auto checked_index = [](int value) {
    if (value > 32767) raise(kOverflow);
    return static_cast<std::int16_t>(value);
  };
  std::int16_t index = 17;
  // The error leaves checked_index before the assignment takes place, so index keeps its 17. The
  // limit itself, 32767, is still stored.
  EXPECT_FALSE(trap.run([&] { index = checked_index(32768); }));
  EXPECT_EQ(index, 17);
  EXPECT_EQ(trap.error_number(), 6.0f);
  EXPECT_TRUE(trap.run([&] { index = checked_index(32767); }));
  EXPECT_EQ(index, 32767);
}

TEST(ErrorNumber, KeepsTheLastTrappedNumberUntilSetBack) {
  ErrorTrap trap;
  EXPECT_EQ(trap.error_number(), 0.0f);
  trap.run([] { raise(kFileNotFound); });
  // A statement that succeeds does not clear the number; only a later error or set_error_number
  // changes it.
  trap.run([] {});
  EXPECT_EQ(trap.error_number(), 53.0f);
  trap.run([] { raise(kPathNotFound); });
  trap.run([] {});
  EXPECT_EQ(trap.error_number(), 76.0f);
  trap.set_error_number(0.0f);
  trap.run([] {});
  EXPECT_EQ(trap.error_number(), 0.0f);
}

TEST(ErrorNumber, ActiveNumberIsZeroOnceTheHandlerResumed) {
  ErrorTrap trap;
  trap.run([] { raise(kPermissionDenied); });
  EXPECT_EQ(trap.active_error_number(), 0);
  EXPECT_EQ(trap.error_number(), 70.0f);
}

TEST(ErrorNumber, EveryTrappableNumberIsKeptExactly) {
  ErrorTrap trap;
  for (int number = 1; number <= 255; ++number) {
    trap.run([&] { raise(number); });
    ASSERT_EQ(trap.error_number(), static_cast<float>(number));
  }
}

// A number that cannot be trapped comes out of run as a FatalError carrying that number, and the
// trap's own number stays 0. A new trap for each case keeps the cases apart.
TEST(ErrorTrap, NumbersOutsideOneTo255AreFatal) {
  for (int number : {0, 256, int{kOutOfStackSpace}, int{kNoLineNumber}, -1}) {
    ErrorTrap trap;
    try {
      trap.run([&] { raise(number); });
      ADD_FAILURE() << number << " was trapped";
    } catch (const FatalError& fatal) {
      EXPECT_EQ(fatal.number, number);
    }
    EXPECT_EQ(trap.error_number(), 0.0f);
  }
}

TEST(ErrorTrap, FatalErrorsPassThrough) {
  ErrorTrap trap;
  EXPECT_THROW(trap.run([] { throw FatalError{kStringSpaceCorrupt}; }), FatalError);
}

TEST(ErrorTrap, RunningOutOfMemoryIsOutOfStringSpace) {
  ErrorTrap trap;
  // An exception of the standard library is turned into error 14 here, so the statement fails like
  // one that called raise.
  EXPECT_FALSE(trap.run([] { throw std::bad_alloc(); }));
  EXPECT_EQ(trap.error_number(), 14.0f);
}

TEST(ErrorTrap, NestedStatementsResumeInside) {
  ErrorTrap trap;
  Trace trace;
  trap.run([&] {
    trap.run(trace.failing("inner", kDeviceFault));
    trap.run(trace.step("inner next"));
  });
  trap.run(trace.step("outer next"));
  // The inner run deals with its own error, so the outer statement is not cut short and goes on to
  // "inner next".
  EXPECT_EQ(trace.steps, (Steps{"inner", "inner next", "outer next"}));
}

TEST(ErrorTrap, CountsTheStatementsItStarts) {
  ErrorTrap trap;
  trap.run([] {});
  trap.run([] { raise(kOverflow); });
  trap.holds([] { return true; });
  // A statement that fails and a test run by holds each count as one, just like a statement that
  // succeeds.
  EXPECT_EQ(trap.statements_started(), 3u);
  trap.count_statement();
  EXPECT_EQ(trap.statements_started(), 4u);
}

TEST(Interruption, APendingSignalStopsTheNextStatement) {
  host::PendingInterruption pending{0};
  ErrorTrap trap(&pending);
  int ran = 0;
  trap.run([&] { ++ran; });
  pending = SIGTERM;
  try {
    // The signal is looked at before the statement starts, so this lambda never runs and ran stays
    // 1.
    trap.run([&] { ++ran; });
    ADD_FAILURE() << "not interrupted";
  } catch (const Interrupted& interrupted) {
    EXPECT_EQ(interrupted.signal, SIGTERM);
  }
  EXPECT_EQ(ran, 1);
}

TEST(Interruption, AHoldKeepsABlockWholeAndTheNextStatementStops) {
  host::PendingInterruption pending{0};
  ErrorTrap trap(&pending);
  int written = 0;
  {
    ErrorTrap::InterruptionHold hold(trap);
    for (int line = 0; line < 5; ++line) {
      // The signal arrives before the second of the five writes, yet the hold lets the block go
      // on.
      if (line == 1) pending = SIGINT;
      trap.run([&] { ++written; });
    }
    {
      // Holds nest: the end of this one does not release the outer one, so the write after it
      // still runs.
      ErrorTrap::InterruptionHold nested(trap);
      trap.run([&] { ++written; });
    }
    trap.run([&] { ++written; });  // the outer hold still lives
  }
  // Five writes in the loop, one under the nested hold and one after it make 7.
  EXPECT_EQ(written, 7);
  // The signal was kept, not dropped: the first statement after the last hold throws before it
  // writes.
  EXPECT_THROW(trap.run([&] { ++written; }), Interrupted);
  EXPECT_EQ(written, 7);
}

}  // namespace
}  // namespace kelpix::runtime
