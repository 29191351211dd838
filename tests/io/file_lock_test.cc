// The wait for the run's lock, over calls whose tries answer as a table
// says: when the wait ends, what it ends with, and that the run is told
// once that it waits, with nothing of the run's left unwritten.
#include "io/file_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/open_files.h"

namespace kelpix::io {
namespace {

using host::DiskStatus;

// What one try of the lock answers.
struct Answer {
  DiskStatus status = DiskStatus::kOk;
  bool held_elsewhere = false;
};
constexpr Answer kTaken{};
constexpr Answer kHeld{DiskStatus::kOk, true};

class LockTries final : public FileCalls {
 public:
  explicit LockTries(std::vector<Answer> answers) : answers_(std::move(answers)) {}

  DiskStatus read_at(std::uint64_t, std::span<char>, std::size_t& got) override {
    got = 0;
    return DiskStatus::kOk;
  }
  DiskStatus write_at(std::uint64_t offset, std::span<const char> bytes) override {
    if (content.size() < offset + bytes.size()) content.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(offset));
    return DiskStatus::kOk;
  }
  DiskStatus length(std::uint64_t& length) override {
    length = content.size();
    return DiskStatus::kOk;
  }
  void cut_at(std::uint64_t) override {}
  DiskStatus write_to_the_disk() override { return DiskStatus::kOk; }
  // The answers in turn; past the last, the lock stays held.
  DiskStatus try_lock(bool& held_elsewhere) override {
    const Answer answer = tries < answers_.size() ? answers_[tries] : kHeld;
    ++tries;
    held_elsewhere = answer.held_elsewhere;
    return answer.status;
  }
  std::optional<host::FileIdentity> identity() override { return std::nullopt; }

  std::size_t tries = 0;
  std::string content;  // what was written

 private:
  std::vector<Answer> answers_;
};

struct LockCase {
  const char* name;
  std::vector<Answer> answers;
  // The try after which an interruption is pending; 0: none comes.
  std::size_t interrupted_after = 0;
  DiskStatus ends_with;
  std::size_t tries;
  bool told_of_the_wait;
};

class TakeLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(TakeLock, EndsAsTheTriesSay) {
  const LockCase& lock_case = GetParam();
  LockTries calls(lock_case.answers);
  int told = 0;
  const LockWait wait{[&] {
                        return lock_case.interrupted_after != 0 &&
                               calls.tries >= lock_case.interrupted_after;
                      },
                      [&] { ++told; }};
  EXPECT_EQ(take_lock(calls, wait), lock_case.ends_with);
  EXPECT_EQ(calls.tries, lock_case.tries);
  EXPECT_EQ(told, lock_case.told_of_the_wait ? 1 : 0);
}

const LockCase kLockCases[] = {
    {"TakenAtOnce", {kTaken}, 0, DiskStatus::kOk, 1, false},
    {"TakenAfterAWait", {kHeld, kHeld, kHeld, kTaken}, 0, DiskStatus::kOk, 4, true},
    {"FailureEndsIt",
     {{DiskStatus::kHardwareFault, false}},
     0,
     DiskStatus::kHardwareFault,
     1,
     false},
    {"FailureAfterAWait",
     {kHeld, {DiskStatus::kHardwareFault, false}},
     0,
     DiskStatus::kHardwareFault,
     2,
     true},
    {"InterruptionEndsTheWait", {kHeld, kHeld}, 2, DiskStatus::kSharingViolation, 2, true},
    {"InterruptionBeforeTheWait", {kHeld}, 1, DiskStatus::kSharingViolation, 1, false},
    // An interrupted try that failed ends as the interruption, not as the failure.
    {"InterruptionOverAFailure",
     {{DiskStatus::kHardwareFault, false}},
     1,
     DiskStatus::kSharingViolation,
     1,
     false},
    // A lock taken while an interruption is pending is still taken.
    {"TakenWhileInterrupted", {kTaken}, 1, DiskStatus::kOk, 1, false},
};

INSTANTIATE_TEST_SUITE_P(Tries, TakeLock, ::testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of a disk's open files, whose calls the test still sees.
LockTries& add_file(OpenFiles<EngineFile>& files, EngineFile*& file, std::vector<Answer> answers) {
  auto calls = std::make_unique<LockTries>(std::move(answers));
  LockTries& seen = *calls;
  auto added = std::make_unique<EngineFile>();
  file = added.get();
  files.give_blocks(*file, std::move(calls), true, false);
  files.add(std::move(added));
  return seen;
}

// Before the run waits for the lock of one file, what it wrote there and
// the whole writes it holds for every file are with the system: another
// run, and the reader of another file, must not wait on this one's wait.
TEST(OpenFilesLock, NothingWrittenWaitsOutTheWait) {
  OpenFiles<EngineFile> files;
  EngineFile* posts = nullptr;
  EngineFile* output = nullptr;
  LockTries& posts_calls = add_file(files, posts, {kTaken});
  LockTries& output_calls = add_file(files, output, {kHeld, kHeld, kTaken});
  ASSERT_EQ(files.write_whole(*posts, std::string_view("a post\r\n")), DiskStatus::kOk);
  ASSERT_EQ(files.write(*output, std::string_view("a heading\r\n")), DiskStatus::kOk);
  ASSERT_EQ(posts_calls.content, "") << "the whole write is held";

  std::vector<std::string> seen_as_the_wait_begins;
  const LockWait wait{[] { return false; },
                      [&] {
                        seen_as_the_wait_begins = {posts_calls.content, output_calls.content};
                      }};
  EXPECT_EQ(files.lock(*output, wait), DiskStatus::kOk);
  EXPECT_EQ(seen_as_the_wait_begins, (std::vector<std::string>{"a post\r\n", "a heading\r\n"}));
  EXPECT_EQ(output_calls.tries, 3u);
}

// A lock taken at once waits for nothing: the held whole writes stay held
// for their batch.
TEST(OpenFilesLock, ALockTakenAtOnceLeavesTheHeldWritesHeld) {
  OpenFiles<EngineFile> files;
  EngineFile* posts = nullptr;
  EngineFile* output = nullptr;
  LockTries& posts_calls = add_file(files, posts, {kTaken});
  add_file(files, output, {kTaken});
  ASSERT_EQ(files.write_whole(*posts, std::string_view("a post\r\n")), DiskStatus::kOk);
  bool told = false;
  EXPECT_EQ(files.lock(*output, {[] { return false; }, [&] { told = true; }}), DiskStatus::kOk);
  EXPECT_FALSE(told);
  EXPECT_EQ(posts_calls.content, "");
}

}  // namespace
}  // namespace kelpix::io
