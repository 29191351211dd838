/*
 * Polls try_lock until it gives the lock or fails, or an interruption ends the wait.
 */
#include "io/file_lock.h"

#include <chrono>
#include <thread>

namespace kelpix::io {

using host::DiskStatus;

namespace {

// Short beside any wait a person notices, long beside one try.
constexpr std::chrono::milliseconds kBetweenTries{10};

}  // namespace

DiskStatus take_lock(FileCalls& calls, const LockWait& wait) {
  bool told = false;
  for (;;) {
    bool held_elsewhere = false;
    const DiskStatus status = calls.try_lock(held_elsewhere);
    if (status == DiskStatus::kOk && !held_elsewhere) return DiskStatus::kOk;
    // Checked after the try, so a free lock is taken even with an interruption pending, and before
    // the status, so an interruption outranks a failed try.
    if (wait.interrupted && wait.interrupted()) return DiskStatus::kSharingViolation;
    if (status != DiskStatus::kOk) return status;
    if (!told) {
      told = true;
      if (wait.waiting) wait.waiting();
    }
    std::this_thread::sleep_for(kBetweenTries);
  }
}

}  // namespace kelpix::io
