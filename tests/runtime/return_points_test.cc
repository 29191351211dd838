/*
 * Checks subroutine calls, which run in place inside a statement and stay pending until they come
 * back, together with the ErrorTrap that the statements go through. Trapped errors leave the
 * pending call intact, and running out of room is fatal.
 */
#include "runtime/return_points.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/error_trap.h"
#include "runtime/run_error.h"

namespace kelpix::runtime {
namespace {

TEST(Subroutine, ReturnsToTheCallersNextStatement) {
  ErrorTrap trap;
  ReturnPoints calls;
  std::string trace;
  trap.run([&] {
    calls.call([&] {
      trap.run([&] { trace += "empty line, "; });
      // The call stays pending while statements run inside the subroutine, and is gone once it has
      // returned.
      EXPECT_EQ(calls.pending(), 1u);
      trap.run([&] { trace += "complaint, "; });
    });
  });
  trap.run([&] { trace += "finish"; });
  EXPECT_EQ(trace, "empty line, complaint, finish");
  EXPECT_EQ(calls.pending(), 0u);
}

TEST(Subroutine, ATrappedErrorResumesInsideAndTheReturnStillComesBack) {
  ErrorTrap trap;
  ReturnPoints calls;
  std::string trace;
  trap.run([&] {
    calls.call([&] {
      trap.run([&] { raise(kIllegalFunctionCall); });
      EXPECT_EQ(calls.pending(), 1u);
      trap.run([&] { trace += "rest of subroutine, "; });
    });
  });
  trap.run([&] { trace += "caller"; });
  EXPECT_EQ(trace, "rest of subroutine, caller");
  EXPECT_EQ(trap.error_number(), 5.0f);
  EXPECT_EQ(calls.pending(), 0u);
}

TEST(Subroutine, ReturnWithoutACallIsError3) {
  ErrorTrap trap;
  ReturnPoints calls;
  // trap.run returns false when it has trapped an error.
  EXPECT_FALSE(trap.run([&] { calls.return_to_caller(); }));
  EXPECT_EQ(trap.error_number(), 3.0f);
}

TEST(Subroutine, CallsBeyondTheReserveAreOutOfStackSpace) {
  // With room for two, the third call fails. The first recurse() is no call, so depth reaches 3,
  // and both pending calls are still counted after the exception.
  ReturnPoints calls(2);
  int depth = 0;
  std::function<void()> recurse = [&] {
    ++depth;
    calls.call(recurse);
  };
  try {
    recurse();
    FAIL();
  } catch (const FatalError& fatal) {
    EXPECT_EQ(fatal.number, kOutOfStackSpace);
  }
  EXPECT_EQ(depth, 3);
  EXPECT_EQ(calls.pending(), 2u);
}

TEST(Subroutine, OutOfStackSpaceIsNotTrapped) {
  ErrorTrap trap;
  ReturnPoints calls(0);
  EXPECT_THROW(trap.run([&] { calls.call([] {}); }), FatalError);
}

}  // namespace
}  // namespace kelpix::runtime
