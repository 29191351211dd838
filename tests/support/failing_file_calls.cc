/*
 * Puts a shared fault count in front of a file's real calls: each method asks `faults_` first,
 * which numbers the call, and goes to `system_` when the call is not chosen to fail. Since the
 * count is taken before the real call, its number follows the order in which calls begin, whatever
 * their result.
 */
#include "support/failing_file_calls.h"

namespace kelpix::fakes {

using host::DiskStatus;

DiskStatus FailingFileCalls::read_at(std::uint64_t offset, std::span<char> into, std::size_t& got) {
  if (faults_->fails_now()) {
    got = 0;
    return faults_->status;
  }
  return system_->read_at(offset, into, got);
}

DiskStatus FailingFileCalls::write_at(std::uint64_t offset, std::span<const char> bytes) {
  if (!faults_->fails_now()) return system_->write_at(offset, bytes);
  if (faults_->kind == CallFaults::Kind::kShortWrite) {
    // Half is rounded down, so a write of 5 bytes stores 2; the caller still gets the arranged
    // status, not this inner one.
    system_->write_at(offset, bytes.first(bytes.size() / 2));
  }
  return faults_->status;
}

DiskStatus FailingFileCalls::length(std::uint64_t& length) {
  if (faults_->fails_now()) return faults_->status;
  return system_->length(length);
}

// A cut that fails does nothing.
void FailingFileCalls::cut_at(std::uint64_t length) {
  if (!faults_->cut_fails_now()) system_->cut_at(length);
}

DiskStatus FailingFileCalls::write_to_the_disk() {
  if (faults_->fails_now()) return faults_->status;
  return system_->write_to_the_disk();
}

DiskStatus FailingFileCalls::try_lock(bool& held_elsewhere) {
  held_elsewhere = false;
  if (faults_->fails_now()) return faults_->status;
  return system_->try_lock(held_elsewhere);
}

std::optional<host::FileIdentity> FailingFileCalls::identity() {
  if (faults_->fails_now()) return std::nullopt;
  return system_->identity();
}

}  // namespace kelpix::fakes
