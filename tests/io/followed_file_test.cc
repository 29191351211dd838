// The engine's loop over a followed file (OpenFiles::serve_followed), over a
// log in memory and a watch whose sleeps change it as a script says: growth
// is read on, and once the path named another file, the file was cut or the
// run was interrupted, its end is final, however often the run reads there
// again.
#include "io/followed_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/open_files.h"
#include "support/scripted_log.h"

namespace kelpix::io {
namespace {

using namespace std::chrono_literals;

using host::DiskStatus;
using host::FileIdentity;
using testing::kLog;
using testing::kNextLog;
using testing::LogInMemory;
using testing::ScriptedWatch;
using testing::Step;

struct TestFile : EngineFile {};

// What reads of the file gave up to the first end (or failure).
struct Reading {
  std::string bytes;
  DiskStatus status = DiskStatus::kOk;
};

class ServeFollowed : public ::testing::Test {
 protected:
  ServeFollowed() {
    auto owned = std::make_unique<TestFile>();
    file_ = owned.get();
    files_.add(std::move(owned));
    auto calls = std::make_unique<LogInMemory>();
    log_ = calls.get();
    log_->bytes = "one\ntwo\n";
    files_.give_blocks(*file_, std::move(calls), false, false);
  }

  void follow(std::vector<Step> script) {
    auto watch = std::make_unique<ScriptedWatch>(std::move(script));
    watch_ = watch.get();
    // A replaced file is final at once here: the wait's own tests hold the
    // time it is to be quiet first.
    files_.follow(
        *file_, std::move(watch), [this] { return named_; }, 0ms);
  }

  Reading read_to_the_end() {
    Reading reading;
    const FollowedWaitHooks hooks{[this] { ++waits_; }, [this] { ++interruptions_taken_; }};
    for (;;) {
      std::span<const char> bytes;
      reading.status = files_.serve_followed(*file_, 5, bytes, FileBlocks::kCopied, hooks);
      if (reading.status != DiskStatus::kOk || bytes.empty()) return reading;
      reading.bytes.append(bytes.data(), bytes.size());
    }
  }

  std::size_t sleeps() const { return watch_->sleeps.size(); }
  bool replaced() const { return OpenFiles<TestFile>::followed_file_replaced(*file_); }

  OpenFiles<TestFile> files_;
  TestFile* file_ = nullptr;
  LogInMemory* log_ = nullptr;
  ScriptedWatch* watch_ = nullptr;
  std::optional<FileIdentity> named_ = kLog;
  int waits_ = 0;
  int interruptions_taken_ = 0;
};

TEST_F(ServeFollowed, AFileNotFollowedEndsAtItsEnd) {
  EXPECT_EQ(read_to_the_end().bytes, "one\ntwo\n");
  EXPECT_EQ(waits_, 0);
  EXPECT_FALSE(replaced());
}

// Growth at the end is read on; the wait that follows ends at the
// interruption (past the script, a sleep is one), which the host takes as
// the end. The screen is brought up to date before every sleep.
TEST_F(ServeFollowed, GrowthIsReadOnAndAnInterruptionIsTakenAsTheEnd) {
  follow({{[this] { log_->bytes += "three\n"; }}});
  const Reading reading = read_to_the_end();
  EXPECT_EQ(reading.status, DiskStatus::kOk);
  EXPECT_EQ(reading.bytes, "one\ntwo\nthree\n");
  EXPECT_EQ(sleeps(), 2u);
  EXPECT_EQ(waits_, 2);
  EXPECT_EQ(interruptions_taken_, 1);
  EXPECT_FALSE(replaced()) << "an interruption is not a replaced log";
}

// How a followed file's wait at its end comes to an end other than growth.
struct EndCase {
  const char* name;
  std::function<void(std::string& bytes, std::optional<FileIdentity>& named)> change;
  Wake wake;
  bool replaced;
};

class EachEnd : public ServeFollowed, public ::testing::WithParamInterface<EndCase> {};

// The run reads the log's last part again (it went back to the start of a
// post) while the path names nothing: the end comes at once, with no wait
// on a path that may never name a file again.
TEST_P(EachEnd, IsFinalWhenTheLastPartIsReadAgain) {
  const EndCase& end = GetParam();
  follow({{[&] { end.change(log_->bytes, named_); }, end.wake}});
  EXPECT_EQ(read_to_the_end().bytes, "one\ntwo\n");
  EXPECT_EQ(replaced(), end.replaced);
  const std::size_t slept = sleeps();
  const int taken = interruptions_taken_;
  named_ = std::nullopt;
  ASSERT_EQ(files_.seek(*file_, 4), DiskStatus::kOk);
  const Reading again = read_to_the_end();
  EXPECT_EQ(again.status, DiskStatus::kOk);
  EXPECT_EQ(again.bytes, log_->bytes.substr(std::min<std::size_t>(4, log_->bytes.size())));
  EXPECT_EQ(sleeps(), slept) << "no wait again";
  EXPECT_EQ(interruptions_taken_, taken);
  EXPECT_EQ(replaced(), end.replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EachEnd,
    ::testing::Values(
        EndCase{"Renamed", [](auto&, auto& named) { named = kNextLog; }, Wake::kNotified, true},
        EndCase{"CutBack", [](auto& bytes, auto&) { bytes.clear(); }, Wake::kNotified, true},
        EndCase{"CutAndWrittenPastTheLengthRead",
                [](auto& bytes, auto&) { bytes = "eleven\ntwelve\n"; }, Wake::kLookTime, true},
        EndCase{"Interrupted", [](auto&, auto&) {}, Wake::kInterrupted, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes held to the log at its end are those just before the position:
// after a seek, those read before it no longer count, so growth after a
// part read again is growth, not a cut.
TEST_F(ServeFollowed, ASeekForgetsTheBytesReadBeforeIt) {
  // Longer than the bytes kept of what was read, and less read after the
  // seek than is kept: bytes read before the seek would still be among them.
  std::string lines;
  for (char line = 'a'; line <= 'z'; ++line) lines += std::string(3, line) + "\n";
  log_->bytes = lines;
  follow({{[this] { log_->bytes += "end\n"; }}});
  std::span<const char> bytes;
  ASSERT_EQ(files_.serve_followed(*file_, lines.size(), bytes, FileBlocks::kCopied, {}),
            DiskStatus::kOk);
  ASSERT_EQ(std::string(bytes.data(), bytes.size()), lines);
  ASSERT_EQ(files_.seek(*file_, 80), DiskStatus::kOk);
  EXPECT_EQ(read_to_the_end().bytes, lines.substr(80) + "end\n");
}

// A log that cannot be looked at is read again, and the read meets the
// failure.
TEST_F(ServeFollowed, AnUnreadableLogEndsWithTheReadsFailure) {
  follow({{[this] { log_->fails = true; }}});
  const Reading reading = read_to_the_end();
  EXPECT_EQ(reading.bytes, "one\ntwo\n");
  EXPECT_NE(reading.status, DiskStatus::kOk);
  EXPECT_EQ(interruptions_taken_, 0);
}

}  // namespace
}  // namespace kelpix::io
