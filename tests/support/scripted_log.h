// A followed log for the tests of the engine's wait: the log in memory,
// its path's identity as the test sets it, and a watch whose sleeps change
// the log as a script says.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "io/file_calls.h"
#include "io/growth_wait.h"

namespace kelpix::testing {

using host::DiskStatus;
using host::FileIdentity;
using io::FileCalls;
using io::LogWatch;
using io::Wake;

constexpr FileIdentity kLog{1, 10};
constexpr FileIdentity kNextLog{1, 11};

class LogInMemory final : public FileCalls {
 public:
  DiskStatus read_at(std::uint64_t offset, std::span<char> into, std::size_t& got) override {
    if (fails) return DiskStatus::kHardwareFault;
    got = offset >= bytes.size() ? 0 : std::min(into.size(), bytes.size() - offset);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), got, into.begin());
    return DiskStatus::kOk;
  }
  DiskStatus write_at(std::uint64_t, std::span<const char>) override { return DiskStatus::kOk; }
  DiskStatus length(std::uint64_t& length) override {
    if (fails) return DiskStatus::kHardwareFault;
    length = bytes.size();
    return DiskStatus::kOk;
  }
  void cut_at(std::uint64_t) override {}
  DiskStatus write_to_the_disk() override { return DiskStatus::kOk; }
  DiskStatus try_lock(bool& held_elsewhere) override {
    held_elsewhere = false;
    return DiskStatus::kOk;
  }
  std::optional<FileIdentity> identity() override { return kLog; }

  std::string bytes;
  bool fails = false;
};

// Each sleep runs the next step of the script (what happens meanwhile) and
// wakes as it says; past the script's end, a sleep is an interruption, so
// that a wait that should have ended says so instead of hanging.
struct Step {
  std::function<void()> meanwhile;
  Wake wake = Wake::kNotified;
};

class ScriptedWatch final : public LogWatch {
 public:
  explicit ScriptedWatch(std::vector<Step> script) : script_(std::move(script)) {}

  bool notifies() override { return notifies_now; }
  bool interrupted() override { return interrupted_now; }
  Wake sleep(std::optional<std::chrono::milliseconds> at_most,
             const std::function<void()>& before_sleeping) override {
    sleeps.push_back(at_most);
    if (before_sleeping) before_sleeping();
    if (next_ >= script_.size()) return Wake::kInterrupted;
    const Step& step = script_[next_++];
    if (step.meanwhile) step.meanwhile();
    return step.wake;
  }

  bool notifies_now = true;
  bool interrupted_now = false;
  std::vector<std::optional<std::chrono::milliseconds>> sleeps;

 private:
  std::vector<Step> script_;
  std::size_t next_ = 0;
};

}  // namespace kelpix::testing
