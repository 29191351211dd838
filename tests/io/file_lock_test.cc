// The wait for the run's lock, over calls whose tries answer as a table
// says: when the wait ends, what it ends with, and that the run is told
// once that it waits.
#include "io/file_lock.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  DiskStatus write_at(std::uint64_t, std::span<const char>) override { return DiskStatus::kOk; }
  DiskStatus length(std::uint64_t& length) override {
    length = 0;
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

}  // namespace
}  // namespace kelpix::io
