/*
 * Checks how a job's state becomes text, is read back and is kept in a file. The text tests hold
 * serialize and parse against one fixed example and broken variants of it, comparing the reason in
 * each JobError word for word. The file tests run write_state and read_state over a FakeJobFiles,
 * which counts calls and can make a chosen one fail or stop part way.
 */
#include "job/job_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/fake_job_files.h"

namespace kelpix::job {
namespace {

// Must describe the same job as kExampleText, value for value. The offset lies past 1024, so both
// spans have their full 1024 bytes; parse refuses lengths that do not fit the offset.
JobState example_state() {
  JobState state;
  state.log_identity = {2049, 1311};
  state.log_fingerprint = {{1024, 0x9c0f5e1d2a7b3c48}, {1024, 0x00a1b2c3d4e5f607}};
  state.boundary = {123456, 3021, 17};
  state.output_identity = {2049, 1400};
  state.output_size = 88012;
  return state;
}

const std::string kExampleText =
    "kelpix-state 1\n"
    "log-identity 2049 1311\n"
    "log-head 1024 9c0f5e1d2a7b3c48\n"
    "log-tail 1024 00a1b2c3d4e5f607\n"
    "offset 123456\n"
    "line 3021\n"
    "post 17\n"
    "output-identity 2049 1400\n"
    "output-size 88012\n";

TEST(JobStateText, IsTheVersionLineAndOneKeyValueLineEach) {
  EXPECT_EQ(serialize(example_state()), kExampleText);
  EXPECT_EQ(parse(kExampleText, "job.state"), example_state());
}

TEST(JobStateText, ReadsBackWhatWasWrittenAtTheEdgesOfEveryRange) {
  const JobState small = first_state({1, 2}, {3, 4}, 0);
  JobState large = example_state();
  large.log_identity = {UINT64_MAX, UINT64_MAX};
  large.log_fingerprint = {{1024, UINT64_MAX}, {1024, 0}};
  large.boundary = {kHighestOffset, kHighestCount, kHighestCount};
  large.output_identity = {0, UINT64_MAX};
  large.output_size = kHighestOffset;
  JobState short_log = example_state();
  // Below 1024 both spans shrink to the offset. At 700 they cover the same 700 bytes, hence the
  // same length and sum in both.
  short_log.boundary.offset = 700;
  short_log.log_fingerprint = {{700, 1}, {700, 1}};
  for (const JobState& state : {small, large, short_log}) {
    EXPECT_EQ(parse(serialize(state), "s"), state) << serialize(state);
  }
}

// The keys may come in any order, each once.
TEST(JobStateText, TakesTheKeysInAnyOrder) {
  // Here the offset comes before the fingerprint's lines, in the written form after them. So the
  // check of the lengths against the offset must not depend on which was read first.
  const std::string text =
      "kelpix-state 1\n"
      "output-size 88012\n"
      "post 17\n"
      "line 3021\n"
      "offset 123456\n"
      "log-tail 1024 00a1b2c3d4e5f607\n"
      "log-head 1024 9c0f5e1d2a7b3c48\n"
      "output-identity 2049 1400\n"
      "log-identity 2049 1311\n";
  EXPECT_EQ(parse(text, "s"), example_state());
}

// Changes the first match only, in its own copy of the text. If from is not there, the expectation
// fails and replace then throws std::out_of_range, so a mistyped case cannot pass unnoticed.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(JobStateText, RefusesEveryFaultWithTheFileAndTheReason) {
  struct Case {
    std::string text;
    std::string reason;
  };
  const std::string& good = kExampleText;
  const std::vector<Case> cases = {
      {"", "the file is empty"},
      {good.substr(0, good.size() - 1), "the file is cut short"},
      {good.substr(0, good.find("line 3021")), "the key line is missing"},
      {replaced(good, "kelpix-state 1", "kelpix-state 2"), "a state of another version (2)"},
      {replaced(good, "kelpix-state 1", "kelpix-state 1.1"), "a state of another version (1.1)"},
      {replaced(good, "kelpix-state 1", "offset 1"), "not a kelpix state file"},
      {"\n" + good, "not a kelpix state file"},
      {replaced(good, "post 17\n", ""), "the key post is missing"},
      {replaced(good, "post 17\n", "post 17\npost 18\n"), "line 8 (post): the key is given twice"},
      {replaced(good, "post 17", "posts 17"), "line 7 (posts): not a key of the state"},
      {replaced(good, "post 17\n", "post 17\n\n"), "line 8 (): not a key of the state"},
      {replaced(good, "line 3021", "line 3021\r"), "line 6 (line): not a number"},
      {replaced(good, "line 3021", "line -1"), "line 6 (line): not a number"},
      {replaced(good, "line 3021", "line +1"), "line 6 (line): not a number"},
      {replaced(good, "line 3021", "line 03021"), "line 6 (line): not a number"},
      {replaced(good, "line 3021", "line "), "line 6 (line): not a number"},
      {replaced(good, "line 3021", "line 3021 "), "line 6 (line): expected 1 value(s)"},
      {replaced(good, "line 3021", "line"), "line 6 (line): expected 1 value(s)"},
      {replaced(good, "line 3021", "line 16777217"), "line 6 (line): number out of range"},
      {replaced(good, "post 17", "post 99999999999999999999"),
       "line 7 (post): number out of range"},
      {replaced(good, "offset 123456", "offset 9223372036854775808"),
       "line 5 (offset): number out of range"},
      {replaced(good, "log-identity 2049 1311", "log-identity 2049 18446744073709551616"),
       "line 2 (log-identity): number out of range"},
      {replaced(good, "log-identity 2049 1311", "log-identity 2049"),
       "line 2 (log-identity): expected 2 value(s)"},
      {replaced(good, "log-head 1024", "log-head 1025"), "line 3 (log-head): number out of range"},
      {replaced(good, "9c0f5e1d2a7b3c48", "9CB95E5BC0CFED90"),
       "line 3 (log-head): not a sum of 16 hexadecimal digits"},
      {replaced(good, "9c0f5e1d2a7b3c48", "9c0f5e1d2a7b3c4"),
       "line 3 (log-head): not a sum of 16 hexadecimal digits"},
      {replaced(good, "offset 123456", "offset 1000"),
       "the fingerprint's lengths do not fit the offset"},
      {replaced(good, "log-tail 1024", "log-tail 1000"),
       "the fingerprint's lengths do not fit the offset"},
      {replaced(replaced(replaced(good, "offset 123456", "offset 0"), "1024 9c0f5e1d2a7b3c48",
                         "0 cbf29ce484222325"),
                "1024 00a1b2c3d4e5f607", "0 0000000000000000"),
       "a fingerprint of no bytes with another sum"},
      {replaced(good, "output-size 88012", "output-size 88012 junk"),
       "line 9 (output-size): expected 1 value(s)"},
  };
  for (const Case& test : cases) {
    try {
      parse(test.text, "/var/lib/kelpix/job.state");
      ADD_FAILURE() << "read: " << test.text;
    } catch (const JobError& error) {
      EXPECT_EQ(error.path(), "/var/lib/kelpix/job.state");
      EXPECT_EQ(error.reason(), test.reason) << test.text;
      EXPECT_EQ(std::string(error.what()), "/var/lib/kelpix/job.state: " + test.reason);
    }
  }
}

// A first state holds the fingerprint that any log gives at its start.
TEST(JobStateText, AFirstStateIsAtTheLogsStart) {
  const JobState state = first_state({2049, 1311}, {2049, 1400}, 512);
  EXPECT_EQ(serialize(state),
            "kelpix-state 1\n"
            "log-identity 2049 1311\n"
            "log-head 0 cbf29ce484222325\n"
            "log-tail 0 cbf29ce484222325\n"
            "offset 0\n"
            "line 0\n"
            "post 0\n"
            "output-identity 2049 1400\n"
            "output-size 512\n");
  // The log has nine bytes, but at offset 0 none of them counts. Both spans are empty and have the
  // sum of no bytes, so first_state needs no log to fill in the fingerprint.
  fakes::FakeJobFiles files;
  files.write("log", "any bytes");
  EXPECT_EQ(fingerprint_of(files, "log", 0), state.log_fingerprint);
}

// A given path is used as it stands: it is not joined to the config file's folder, and an empty
// one is an error instead of falling back to the default.
TEST(JobStatePath, IsTheConfigFilesPathWithStateAppendedUnlessOneIsGiven) {
  EXPECT_EQ(state_path("/etc/kelpix/nightly.cfg", std::nullopt), "/etc/kelpix/nightly.cfg.state");
  EXPECT_EQ(state_path("nightly.cfg", std::nullopt), "nightly.cfg.state");
  EXPECT_EQ(state_path("nightly.cfg", "/var/lib/kelpix/nightly"), "/var/lib/kelpix/nightly");
  EXPECT_EQ(state_path("nightly.cfg", "relative/Mixed Case.st"), "relative/Mixed Case.st");
  EXPECT_THROW(state_path("nightly.cfg", ""), JobError);
}

TEST(JobStateFile, AJobWithoutOneIsAtItsFirstRun) {
  fakes::FakeJobFiles files;
  EXPECT_EQ(read_state(files, "jobs/nightly.cfg.state"), std::nullopt);
}

TEST(JobStateFile, IsWrittenDurablyAndReadBack) {
  fakes::FakeJobFiles files;
  write_state(files, "jobs/nightly.cfg.state", example_state());
  EXPECT_EQ(files.content("jobs/nightly.cfg.state"), kExampleText);
  EXPECT_EQ(read_state(files, "jobs/nightly.cfg.state"), example_state());
  JobState later = example_state();
  later.boundary = {200000, 4000, 20};
  later.log_fingerprint.tail.sum = 5;
  write_state(files, "jobs/nightly.cfg.state", later);
  EXPECT_EQ(read_state(files, "jobs/nightly.cfg.state"), later);
}

TEST(JobStateFile, AFileThatCannotBeReadNamesItselfAndTheSystemsReason) {
  for (std::uint64_t failing_call : {1, 2}) {
    fakes::FakeJobFiles files;
    files.write("jobs/nightly.cfg.state", kExampleText);
    // The fake numbers its calls from the start and does not count files.write, so 1 and 2 are the
    // first two calls of read_state itself. Either failure must give the same message.
    files.fail_call(failing_call, "Permission denied");
    try {
      read_state(files, "jobs/nightly.cfg.state");
      ADD_FAILURE() << "read at failing call " << failing_call;
    } catch (const JobError& error) {
      EXPECT_EQ(std::string(error.what()), "jobs/nightly.cfg.state: Permission denied");
    }
  }
}

TEST(JobStateFile, AFileTooLongToBeAStateIsNotReadAtAll) {
  fakes::FakeJobFiles files;
  files.write("job.state", kExampleText + std::string(kLongestStateFile, '#'));
  try {
    read_state(files, "job.state");
    ADD_FAILURE();
  } catch (const JobError& error) {
    EXPECT_EQ(error.reason(), "too long to be a state file");
  }
  // A single call shows that the length is refused before the content is fetched; an ordinary read
  // takes at least two.
  EXPECT_EQ(files.calls(), 1u);
}

TEST(JobStateFile, AFolderThatRefusesTheWriteNamesTheFileAndTheReason) {
  fakes::FakeJobFiles files;
  files.refuse_writes_in("/var/lib/kelpix");
  try {
    write_state(files, "/var/lib/kelpix/job.state", example_state());
    ADD_FAILURE();
  } catch (const JobError& error) {
    EXPECT_EQ(std::string(error.what()), "/var/lib/kelpix/job.state: Read-only file system");
  }
  EXPECT_FALSE(files.exists("/var/lib/kelpix/job.state"));
}

// A crash in the middle of the replace leaves the old state whole: the
// next run reads it, never a part of the new one.
TEST(JobStateFile, ACrashInTheReplaceLeavesTheOldStateWhole) {
  const std::string text = serialize(example_state());
  // The cut is how many bytes of the new text reach the temporary file. At 0 it is empty; at
  // text.size() it is complete but has not yet taken the old file's place.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    fakes::FakeJobFiles files;
    JobState old_state = example_state();
    old_state.boundary = {0, 0, 0};
    old_state.log_fingerprint = {};
    write_state(files, "job.state", old_state);
    // Writing the old state may have used up calls, so the stop is set relative to the count and
    // strikes the second write.
    files.stop_dead_at(files.calls() + 1, cut);
    EXPECT_THROW(write_state(files, "job.state", example_state()), JobError);
    EXPECT_EQ(files.content(fakes::FakeJobFiles::temporary_of("job.state")), text.substr(0, cut));
    EXPECT_EQ(files.content("job.state"), serialize(old_state));
  }
}

}  // namespace
}  // namespace kelpix::job
