/*
 * Registers actions that append to a string, so the string shows which ones ran, in what order and
 * how often.
 */
#include "runtime/end_actions.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/run_error.h"

namespace kelpix::runtime {
namespace {

TEST(EndActions, RunInOrderOfRegistrationAndOnlyOnce) {
  EndActions actions;
  std::string trace;
  actions.add([&] { trace += "files "; });
  actions.add([&] { trace += "console "; });
  actions.run_all();
  actions.run_all();
  EXPECT_EQ(trace, "files console ");
}

TEST(EndActions, AFailingActionLeavesTheRestForTheNextCall) {
  EndActions actions;
  std::string trace;
  actions.add([&] {
    trace += "close ";
    raise(kDiskFull);
  });
  actions.add([&] { trace += "console "; });
  try {
    actions.run_all();
    ADD_FAILURE() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, kDiskFull);
  }
  EXPECT_EQ(trace, "close ");
  // The action that failed counts as run: this call goes on with "console " and does not append
  // "close " a second time.
  actions.run_all();
  EXPECT_EQ(trace, "close console ");
}

TEST(EndActions, NoneRegistered) {
  EndActions actions;
  EXPECT_NO_THROW(actions.run_all());
}

}  // namespace
}  // namespace kelpix::runtime
