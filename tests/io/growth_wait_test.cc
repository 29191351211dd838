// The wait of a followed log over a log in memory and a watch whose sleeps
// change the log as a script says: what the wait says for each change, how
// long it lets the watch sleep, and what it looks at.
#include "io/growth_wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/scripted_log.h"

namespace kelpix::io {
namespace {

using host::DiskStatus;
using host::FileIdentity;
using namespace std::chrono_literals;

using testing::kLog;
using testing::kNextLog;
using testing::LogInMemory;
using testing::ScriptedWatch;
using testing::Step;

class GrowthWait : public ::testing::Test {
 protected:
  GrowthWait() { log_.bytes = "one\ntwo\n"; }

  // A replaced log is final at once, unless a test gives it a time to be
  // quiet first.
  FollowedLog followed(std::span<const char> last_bytes = {},
                       std::chrono::milliseconds quiet_before_final = 0ms) {
    return {log_,       [this] { return named_; }, kLog, log_.bytes.size(),
            last_bytes, quiet_before_final};
  }

  LogInMemory log_;
  std::optional<FileIdentity> named_ = kLog;
};

struct ChangeCase {
  const char* name;
  // What happens to the log (and its path) during the first sleep.
  std::function<void(std::string& bytes, std::optional<FileIdentity>& named)> change;
  LogChange expected;
};

class EachChange : public GrowthWait, public ::testing::WithParamInterface<ChangeCase> {};

// Each change wakes the wait with its own verdict after the one sleep
// in which it happened.
TEST_P(EachChange, EndsTheWaitWithItsVerdict) {
  const ChangeCase& change = GetParam();
  ScriptedWatch watch({{[&] { change.change(log_.bytes, named_); }}});
  const std::string read = log_.bytes;
  EXPECT_EQ(wait_for_change(followed(read), watch), change.expected);
  EXPECT_EQ(watch.sleeps.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, EachChange,
    ::testing::Values(
        ChangeCase{"Grown", [](auto& bytes, auto&) { bytes += "three\n"; }, LogChange::kGrown},
        ChangeCase{"GrownByAPartOfALine", [](auto& bytes, auto&) { bytes += "th"; },
                   LogChange::kGrown},
        ChangeCase{"RenamedAndANewLogMade", [](auto&, auto& named) { named = kNextLog; },
                   LogChange::kReplaced},
        ChangeCase{"CutToNothing", [](auto& bytes, auto&) { bytes.clear(); }, LogChange::kCut},
        ChangeCase{"CutByALine", [](auto& bytes, auto&) { bytes = "one\n"; }, LogChange::kCut},
        // A copytruncate that the writer wrote past before the look: longer
        // than what was read, but not what was read.
        ChangeCase{"CutAndWrittenPastTheLengthRead",
                   [](auto& bytes, auto&) { bytes = "eleven\ntwelve\n"; }, LogChange::kCut},
        // The old log grew before it was replaced: it is read to its end
        // first.
        ChangeCase{"GrownThenReplaced",
                   [](auto& bytes, auto& named) {
                     bytes += "last\n";
                     named = kNextLog;
                   },
                   LogChange::kGrown}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the bytes read to hold it to, a log written again past the
// length read can only be taken for one that grew.
TEST_F(GrowthWait, WithoutTheLastBytesALongerLogIsGrowth) {
  ScriptedWatch watch({{[&] { log_.bytes = "eleven\ntwelve\n"; }}});
  EXPECT_EQ(wait_for_change(followed(), watch), LogChange::kGrown);
}

// Only the end of what was read is held to the log: a change before it is
// not looked for.
TEST_F(GrowthWait, OnlyTheLastBytesGivenAreCompared) {
  const std::string last = "two\n";
  ScriptedWatch watch({{[&] { log_.bytes = "ONE\ntwo\nthree\n"; }}});
  EXPECT_EQ(wait_for_change(followed(last), watch), LogChange::kGrown);
}

// A log whose path names no file for a while (renamed or deleted, its
// successor not made yet) is waited through, and still read if it grows.
TEST_F(GrowthWait, APathThatNamesNothingIsWaitedThrough) {
  ScriptedWatch watch({{[&] { named_ = std::nullopt; }}, {[&] { log_.bytes += "late\n"; }}});
  EXPECT_EQ(wait_for_change(followed(), watch), LogChange::kGrown);
  EXPECT_EQ(watch.sleeps.size(), 2u);
}

TEST_F(GrowthWait, DeletedAndMadeAgainIsReplaced) {
  ScriptedWatch watch({{[&] { named_ = std::nullopt; }}, {[&] { named_ = kNextLog; }}});
  EXPECT_EQ(wait_for_change(followed(), watch), LogChange::kReplaced);
}

// A writer may still append to the old log a moment after the rotation
// made the new one: the old log is final only once it has been quiet for
// the time given since, by the clock, however often the watch wakes
// meanwhile; what it gains in that time is read first.
TEST_F(GrowthWait, AReplacedLogIsFinalOnlyOnceQuietForTheTimeGiven) {
  std::chrono::steady_clock::time_point clock{};
  const GrowthWaitHooks hooks{{}, {}, [&] { return clock; }};
  {
    SCOPED_TRACE("quiet");
    named_ = kNextLog;
    ScriptedWatch watch(
        {{[&] { clock += 400ms; }, Wake::kNotified}, {[&] { clock += 700ms; }, Wake::kLookTime}});
    EXPECT_EQ(wait_for_change(followed({}, 1000ms), watch, hooks), LogChange::kReplaced);
    ASSERT_EQ(watch.sleeps.size(), 2u);
    EXPECT_EQ(watch.sleeps[0], std::optional(1000ms));
    EXPECT_EQ(watch.sleeps[1], std::optional(600ms)) << "the time left, not a whole second again";
  }
  {
    SCOPED_TRACE("written to meanwhile");
    named_ = kNextLog;
    ScriptedWatch watch({{[&] {
                            clock += 300ms;
                            log_.bytes += "late\n";
                          },
                          Wake::kNotified}});
    EXPECT_EQ(wait_for_change(followed({}, 1000ms), watch, hooks), LogChange::kGrown);
  }
}

// A change that comes before the wait begins needs no sleep.
TEST_F(GrowthWait, AChangeAlreadyThereNeedsNoSleep) {
  FollowedLog log = followed();
  log_.bytes += "three\n";
  ScriptedWatch watch({});
  EXPECT_EQ(wait_for_change(log, watch), LogChange::kGrown);
  EXPECT_TRUE(watch.sleeps.empty());
}

// Wakes that change nothing (a touch, another file in the folder, a look
// that finds the log as it was) put the wait back to sleep, each told to
// the hook.
TEST_F(GrowthWait, WakesThatFindNothingSleepAgain) {
  std::vector<Wake> woken;
  ScriptedWatch watch({{{}, Wake::kNotified},
                       {{}, Wake::kLookTime},
                       {[&] { log_.bytes += "three\n"; }, Wake::kNotified}});
  EXPECT_EQ(wait_for_change(followed(), watch, {{}, [&](Wake wake) { woken.push_back(wake); }, {}}),
            LogChange::kGrown);
  EXPECT_EQ(woken, (std::vector{Wake::kNotified, Wake::kLookTime, Wake::kNotified}));
}

// A watch that notifies sleeps without a limit; one that does not is
// looked at again every second, also when it stops trusting its
// notifications during the wait.
TEST_F(GrowthWait, SleepsWithoutALimitOnlyWhileNotified) {
  ScriptedWatch* watching = nullptr;
  ScriptedWatch watch({{[&] { watching->notifies_now = false; }},
                       {{}, Wake::kLookTime},
                       {[&] { log_.bytes += "x"; }, Wake::kLookTime}});
  watching = &watch;
  EXPECT_EQ(wait_for_change(followed(), watch), LogChange::kGrown);
  EXPECT_EQ(watch.sleeps, (std::vector<std::optional<std::chrono::milliseconds>>{
                              std::nullopt, kLookAgainEvery, kLookAgainEvery}));
}

TEST_F(GrowthWait, AnInterruptionEndsTheSleep) {
  ScriptedWatch watch({{{}, Wake::kInterrupted}, {[&] { log_.bytes += "x"; }}});
  EXPECT_EQ(wait_for_change(followed(), watch), LogChange::kInterrupted);
  EXPECT_EQ(watch.sleeps.size(), 1u);
}

// An interruption already pending ends the wait before it looks, even at a
// log that has grown: the run is ending.
TEST_F(GrowthWait, APendingInterruptionEndsItBeforeAnyLook) {
  FollowedLog log = followed();
  log_.bytes += "three\n";
  log_.fails = true;
  ScriptedWatch watch({});
  watch.interrupted_now = true;
  EXPECT_EQ(wait_for_change(log, watch), LogChange::kInterrupted);
  EXPECT_TRUE(watch.sleeps.empty());
}

// The screen and the output are brought up to date before each sleep.
TEST_F(GrowthWait, BeforeSleepingRunsBeforeEverySleep) {
  int brought_up_to_date = 0;
  ScriptedWatch watch({{}, {[&] { log_.bytes += "x"; }}});
  wait_for_change(followed(), watch, {[&] { ++brought_up_to_date; }, {}, {}});
  EXPECT_EQ(brought_up_to_date, 2);
}

TEST_F(GrowthWait, ALogThatCannotBeLookedAtIsUnreadable) {
  ScriptedWatch watch({{[&] { log_.fails = true; }}});
  EXPECT_EQ(wait_for_change(followed(), watch), LogChange::kUnreadable);
}

// The last bytes are compared a piece at a time: a long stretch, and a
// difference at its very start, are both found.
TEST_F(GrowthWait, LongLastBytesAreComparedWhole) {
  log_.bytes = std::string(5000, 'a');
  const std::string read = log_.bytes;
  ScriptedWatch same({{[&] { log_.bytes += "b"; }}});
  EXPECT_EQ(wait_for_change(followed(read), same), LogChange::kGrown);
  ScriptedWatch rewritten({{[&] { log_.bytes = "b" + std::string(5000, 'a'); }}});
  EXPECT_EQ(wait_for_change(followed(read), rewritten), LogChange::kCut);
}

// A log of unknown identity is never taken for replaced.
TEST_F(GrowthWait, AnUnknownIdentityIsNeverReplaced) {
  FollowedLog log = followed();
  log.identity = std::nullopt;
  ScriptedWatch watch({{[&] { named_ = kNextLog; }}, {[&] { log_.bytes += "x"; }}});
  EXPECT_EQ(wait_for_change(log, watch), LogChange::kGrown);
}

}  // namespace
}  // namespace kelpix::io
