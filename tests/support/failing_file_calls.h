// Calls of the engine's seam that fail in turn: put around a disk's own
// calls of every regular file of a run (and of the system as a whole), they count each call across
// all the files and threads, and make the n-th one fail as it is told to (the system's failure, or
// a write that stores only its first half). What the engine above them does with the failure,
// batches and workers included, is then what a run does when that system call fails.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "host/disk_status.h"
#include "io/file_calls.h"

namespace kelpix::fakes {

struct CallFaults {
  enum class Kind {
    kStatus,      // the call fails with `status`, having done nothing
    kShortWrite,  // a write stores the first half of its bytes, then fails with `status`
  };
  // 1 for the first call; 0: none fails.
  int fail_call = 0;
  // Every call from the n-th on fails too (a disk that stays full or
  // broken), except the cuts: a cut gives room back, and it is how the
  // engine takes back the part of a write that did not fit.
  bool from_then_on = false;
  Kind kind = Kind::kStatus;
  host::DiskStatus status = host::DiskStatus::kHardwareFault;
  // Every call so far, of every file.
  std::atomic<int> calls{0};
  // Whether the call to fail has come.
  std::atomic<bool> failed{false};

  // Counts a call; whether it is to fail.
  bool fails_now() {
    const int call = ++calls;
    if (fail_call == 0 || call < fail_call || (call > fail_call && !from_then_on)) return false;
    failed = true;
    return true;
  }
  // Counts a cut; whether it is to fail.
  bool cut_fails_now() {
    const int call = ++calls;
    if (fail_call == 0 || call != fail_call) return false;
    failed = true;
    return true;
  }
};

class FailingFileCalls final : public io::FileCalls {
 public:
  FailingFileCalls(std::unique_ptr<io::FileCalls> system, std::shared_ptr<CallFaults> faults)
      : system_(std::move(system)), faults_(std::move(faults)) {}

  host::DiskStatus read_at(std::uint64_t offset, std::span<char> into, std::size_t& got) override;
  host::DiskStatus write_at(std::uint64_t offset, std::span<const char> bytes) override;
  host::DiskStatus length(std::uint64_t& length) override;
  void cut_at(std::uint64_t length) override;
  host::DiskStatus write_to_the_disk() override;
  host::DiskStatus try_lock(bool& held_elsewhere) override;
  // A failed identity is none, as the system's is when it cannot say.
  std::optional<host::FileIdentity> identity() override;

 private:
  std::unique_ptr<io::FileCalls> system_;
  std::shared_ptr<CallFaults> faults_;
};

// The system-wide calls (the opens and the identities of paths) that fail in
// turn with the file calls they count with: a failed open gives `error`,
// the system's own code for the failure; a failed identity is none.
template <class System>
class FailingSystemCalls final : public io::SystemCalls<System> {
 public:
  using Calls = io::SystemCalls<System>;

  FailingSystemCalls(std::unique_ptr<Calls> system, std::shared_ptr<CallFaults> faults,
                     typename System::Error error)
      : system_(std::move(system)), faults_(std::move(faults)), error_(error) {}

  typename System::Error open(const typename System::Path& path,
                              const typename System::OpenFlags& flags,
                              typename System::Handle& opened) override {
    if (faults_->fails_now()) return error_;
    return system_->open(path, flags, opened);
  }
  std::optional<host::FileIdentity> identity(const typename System::Path& path) override {
    if (faults_->fails_now()) return std::nullopt;
    return system_->identity(path);
  }

 private:
  std::unique_ptr<Calls> system_;
  std::shared_ptr<CallFaults> faults_;
  typename System::Error error_;
};

}  // namespace kelpix::fakes
