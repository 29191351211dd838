/*
 * Checks how a run decides where the rest of its log is. A state remembers the log's identity and
 * a fingerprint of what was read; find_continuation compares both with the file now at the log's
 * path and, if that does not fit, with the other files of its folder. The answer is to go on, to
 * finish a named old log first, or that the rest is not found. The tests take a state, change the
 * files as a rotation would, and then ask, so that order must be kept.
 */
#include "job/log_continuation.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "job/fake_job_files.h"
#include "job/fingerprint.h"

namespace kelpix::job {
namespace {

const std::string kLog = "logs/activity.log";

// A log of numbered lines, long enough for both spans of the fingerprint
// to hold bytes of their own.
std::string log_lines(int first, int count) {
  std::string log;
  for (int k = first; k < first + count; ++k)
    log += "line " + std::to_string(k) + " of the log\r\n";
  return log;
}

// The state of a job whose last run ended its work at `offset` of the log.
JobState state_at(fakes::FakeJobFiles& files, std::uint64_t offset) {
  // Call this before the log is changed, since it takes identity and fingerprint from the file as
  // it stands. The offset must not lie past the log's end: fingerprint_of then gives std::nullopt,
  // which is dereferenced here without a check.
  JobState state;
  state.log_identity = files.identity(kLog);
  state.log_fingerprint = *fingerprint_of(files, kLog, offset);
  state.boundary = {offset, 10, 2};
  return state;
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup, which does not reach into the unnamed
// namespace; hence the unnamed namespace is closed before it and opened again after it.
void PrintTo(const Continuation& continuation, std::ostream* out) {
  // Indexed by the verdict's number, so the texts must stand in the order of LogVerdict's values.
  static const char* const kVerdicts[] = {"go on", "finish the old log", "rest not found"};
  *out << kVerdicts[static_cast<int>(continuation.verdict)] << " " << continuation.old_log;
}

namespace {

Continuation go_on() { return {LogVerdict::go_on, {}}; }
Continuation finish(const std::string& old_log) { return {LogVerdict::finish_old_log, old_log}; }
Continuation not_found() { return {LogVerdict::rest_not_found, {}}; }

// Sums are kept in state files between runs. If the function gave other values, the fingerprints
// already stored would no longer fit their logs.
TEST(Fingerprint, SumsAreTheSameOnEverySystem) {
  EXPECT_EQ(sum_of({}), 0xcbf29ce484222325u);
  EXPECT_EQ(sum_of(std::string_view("a")), 0xaf63dc4c8601ec8cu);
  EXPECT_EQ(sum_of(std::string_view("foobar")), 0x85944171f73967e8u);
}

TEST(Fingerprint, TakesTheFirstKibAndTheKibBeforeTheOffset) {
  EXPECT_EQ(fingerprint_places(0).head_length, 0u);
  EXPECT_EQ(fingerprint_places(0).tail_length, 0u);
  EXPECT_EQ(fingerprint_places(700).head_length, 700u);
  EXPECT_EQ(fingerprint_places(700).tail_start, 0u);
  // At 5000 the head is bytes 0 to 1023 and the tail is bytes 3976 to 4999. At 700 both spans
  // start at 0 and overlap.
  EXPECT_EQ(fingerprint_places(5000).head_length, 1024u);
  EXPECT_EQ(fingerprint_places(5000).tail_start, 5000u - 1024u);
  EXPECT_EQ(fingerprint_places(5000).tail_length, 1024u);

  fakes::FakeJobFiles files;
  const std::string log = log_lines(1, 300);
  files.write(kLog, log);
  const std::optional<Fingerprint> print = fingerprint_of(files, kLog, 5000);
  ASSERT_TRUE(print);
  EXPECT_EQ(print->head, (SpanSum{1024, sum_of(std::string_view(log).substr(0, 1024))}));
  EXPECT_EQ(print->tail, (SpanSum{1024, sum_of(std::string_view(log).substr(5000 - 1024, 1024))}));
  // A byte changed in either span, or past the offset.
  for (std::size_t place : {0, 1023, 1024, 3975, 3976, 4999, 5000}) {
    // Starts from the unchanged log each time, so one byte differs at most. 1023, 3976 and 4999
    // are the spans' edges and must change the fingerprint; 1024 and 3975 lie between the spans
    // and 5000 after them, so they must not.
    std::string changed = log;
    changed[place] ^= 1;
    files.write(kLog, changed);
    EXPECT_EQ(fingerprint_of(files, kLog, 5000) == print,
              place == 1024 || place == 3975 || place == 5000)
        << place;
  }
  // A log shorter than the offset has no fingerprint at all, not one of fewer bytes. This is how a
  // log that was cut back is told apart.
  EXPECT_EQ(fingerprint_of(files, kLog, log.size() + 1), std::nullopt);
}

// The log that a run reads keeps its fingerprint when its path names
// another file by the time the run's state is written.
TEST(Fingerprint, OfTheLogHeldOpenIsItsOwnWhereverItsPathPoints) {
  fakes::FakeJobFiles files;
  files.write(kLog, log_lines(1, 300));
  const std::optional<Fingerprint> print = fingerprint_of(files, kLog, 3000);
  const OpenFile held = files.hold_open(kLog);
  files.rename(kLog, kLog + ".1");
  files.write(kLog, log_lines(7, 300));
  // The open handle decides which bytes are read, even though the path now names the new log. The
  // path passed beside it gives the error below its name.
  EXPECT_EQ(fingerprint_of(files, held, kLog, 3000), print);
  EXPECT_NE(fingerprint_of(files, kLog, 3000), print);
  files.fail_call(files.calls() + 1, "Input/output error");
  try {
    fingerprint_of(files, held, kLog, 3000);
    ADD_FAILURE();
  } catch (const JobError& error) {
    EXPECT_EQ(std::string(error.what()), kLog + ": Input/output error");
  }
}

// The rotations and rewrites that a log meets, each with what the run does.
TEST(LogContinuation, TellsTheSameLogFromARotatedOrRewrittenOne) {
  struct Case {
    std::string name;
    std::function<void(fakes::FakeJobFiles&)> change;
    Continuation expected;
  };
  const std::vector<Case> cases = {
      {"grown", [](auto& files) { files.append(kLog, log_lines(400, 5)); }, go_on()},
      {"unchanged", [](auto&) {}, go_on()},
      {"renamed, a new log begun, an older rotated log beside",
       [](auto& files) {
         files.rename(kLog + ".1", kLog + ".2");
         files.rename(kLog, kLog + ".1");
         files.write(kLog, log_lines(1, 3));
       },
       finish(kLog + ".1")},
      {"renamed and no new log yet", [](auto& files) { files.rename(kLog, kLog + ".1"); },
       finish(kLog + ".1")},
      {"copied, then cut back",
       [](auto& files) {
         files.copy(kLog, kLog + ".1");
         files.write(kLog, "");
       },
       finish(kLog + ".1")},
      {"copied, then cut back, and written past the offset again",
       [](auto& files) {
         files.copy(kLog, kLog + ".1");
         files.write(kLog, log_lines(1000, 300));
       },
       finish(kLog + ".1")},
      {"copied and compressed, then cut back",
       [](auto& files) {
         files.write(kLog + ".1.gz", "\x1f\x8b compressed");
         files.write(kLog, "");
       },
       not_found()},
      {"replaced by an unrelated file",
       [](auto& files) {
         files.remove(kLog);
         files.write(kLog, log_lines(1000, 300));
       },
       not_found()},
      {"deleted", [](auto& files) { files.remove(kLog); }, not_found()},
      {"rewritten in place before the offset",
       [](auto& files) { files.write(kLog, log_lines(2, 300)); }, not_found()},
      {"copied whole to a new file in its place",
       [](auto& files) {
         files.copy(kLog, "logs/copy");
         files.remove(kLog);
         files.rename("logs/copy", kLog);
       },
       go_on()},
  };
  for (const Case& test : cases) {
    fakes::FakeJobFiles files;
    // These 200 lines make 4400 bytes, too short for offset 5000, while other.log is long enough
    // and is ruled out by its sums.
    files.write(kLog + ".1", log_lines(5000, 200));  // last week's log
    files.write("logs/other.log", log_lines(3, 300));
    files.write(kLog, log_lines(1, 300));
    const JobState state = state_at(files, 5000);
    test.change(files);
    EXPECT_EQ(find_continuation(files, state, kLog), test.expected) << test.name;
  }
}

// A first run's state knows the log's identity only.
TEST(LogContinuation, AStateAtTheLogsStartFindsTheOldLogByItsIdentityOnly) {
  fakes::FakeJobFiles files;
  files.write(kLog, log_lines(1, 10));
  const JobState state = state_at(files, 0);
  // At offset 0 the fingerprint covers no bytes, so any file would fit it. This file must
  // therefore never be taken for the old log, not even at the end, when the log itself is gone.
  files.write("logs/unrelated", log_lines(1, 10));
  EXPECT_EQ(find_continuation(files, state, kLog), go_on());
  files.rename(kLog, kLog + ".1");
  EXPECT_EQ(find_continuation(files, state, kLog), finish(kLog + ".1"));
  files.write(kLog, "new");
  EXPECT_EQ(find_continuation(files, state, kLog), finish(kLog + ".1"));
  files.remove(kLog + ".1");
  // The new file is read from its start either way.
  EXPECT_EQ(find_continuation(files, state, kLog), go_on());
  files.remove(kLog);
  EXPECT_EQ(find_continuation(files, state, kLog), not_found());
}

// A deleted log's identity given to a file made since (the state's own
// temporary file, a report): that file does not hold what was read, so it
// is not the old log, and the rest of that is not found.
TEST(LogContinuation, AFileGivenTheDeletedLogsIdentityIsNotTheOldLog) {
  fakes::FakeJobFiles files;
  files.write(kLog, log_lines(1, 300));
  const JobState state = state_at(files, 5000);
  // The file that gets the old identity holds 15 bytes, far fewer than 5000, so it has no
  // fingerprint to compare. A matching identity is not enough once something has been read.
  files.remove_and_reuse(kLog, "logs/job.state.new", "kelpix-state 1\n");
  files.write(kLog, log_lines(1000, 300));
  EXPECT_EQ(find_continuation(files, state, kLog), not_found());
  // Renamed away, it is still found by its identity.
  fakes::FakeJobFiles rotated;
  rotated.write(kLog, log_lines(1, 300));
  const JobState rotated_state = state_at(rotated, 5000);
  rotated.rename(kLog, kLog + ".1");
  rotated.write(kLog, log_lines(1000, 300));
  EXPECT_EQ(find_continuation(rotated, rotated_state, kLog), finish(kLog + ".1"));
}

TEST(LogContinuation, TheSameLogCostsTheIdentityAndTheFingerprintsTwoReads) {
  fakes::FakeJobFiles files;
  files.write(kLog, log_lines(1, 300));
  const JobState state = state_at(files, 5000);
  // Taken after state_at, whose own calls must not count. Three calls leave no room for listing
  // the folder, so the usual case stays cheap however many files lie there.
  const std::uint64_t before = files.calls();
  EXPECT_EQ(find_continuation(files, state, kLog), go_on());
  EXPECT_EQ(files.calls() - before, 3u);
}

TEST(LogContinuation, OfSeveralCopiesThatFitTheFirstByNameIsTheOldLog) {
  fakes::FakeJobFiles files;
  files.write(kLog, log_lines(1, 300));
  const JobState state = state_at(files, 5000);
  // Made first, but activity.log.1 sorts before backup, so the order of making does not decide.
  files.copy(kLog, "logs/backup");
  files.copy(kLog, kLog + ".1");
  files.write(kLog, "");
  EXPECT_EQ(find_continuation(files, state, kLog), finish(kLog + ".1"));
}

TEST(LogContinuation, AFileOfTheFolderThatCannotBeReadIsNotTheOldLog) {
  fakes::FakeJobFiles files;
  files.write(kLog, log_lines(1, 300));
  const JobState state = state_at(files, 5000);
  // By name this copy comes first and would be the answer. When its read fails, the search passes
  // on to b-copy instead of throwing, unlike a failure on the log or the folder.
  files.copy(kLog, "logs/a-copy");
  files.copy(kLog, "logs/b-copy");
  files.write(kLog, "");
  // The log's identity and its span, the folder, then a-copy's tail.
  files.fail_call(files.calls() + 4, "Permission denied");
  EXPECT_EQ(find_continuation(files, state, kLog), finish("logs/b-copy"));
}

TEST(LogContinuation, AFolderOrLogThatCannotBeReadNamesItAndTheReason) {
  for (std::uint64_t call : {1, 2, 3}) {
    fakes::FakeJobFiles files;
    files.write(kLog, log_lines(1, 300));
    const JobState state = state_at(files, 5000);
    // Emptied so that the log no longer fits and the search goes on to the folder as its third
    // call. With the log whole, the third call would read its tail.
    files.write(kLog, "");
    files.fail_call(files.calls() + call, "Permission denied");
    try {
      find_continuation(files, state, kLog);
      ADD_FAILURE() << "call " << call;
    } catch (const JobError& error) {
      EXPECT_EQ(std::string(error.what()), (call == 3 ? "logs" : kLog) + ": Permission denied");
    }
  }
}

// A bare name lies in the current folder, a file in the root keeps the slash, and a backslash
// separates as well.
TEST(LogContinuation, FolderOfAPath) {
  EXPECT_EQ(folder_of("activity.log"), ".");
  EXPECT_EQ(folder_of("logs/activity.log"), "logs");
  EXPECT_EQ(folder_of("/activity.log"), "/");
  EXPECT_EQ(folder_of("/var/log/kelpix/activity.log"), "/var/log/kelpix");
  EXPECT_EQ(folder_of("C:\\logs\\activity.log"), "C:\\logs");
}

}  // namespace
}  // namespace kelpix::job
