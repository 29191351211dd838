// A log that a test or benchmark follows on the real system: the file open
// for reading, the engine's calls over its descriptor, and what the wait is
// given of it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/posix/posix_system_calls.h"
#include "io/growth_wait.h"

namespace kelpix::testing {

class DescriptorCalls final : public io::FileCalls {
 public:
  explicit DescriptorCalls(int descriptor) : descriptor_(descriptor) {}

  host::DiskStatus read_at(std::uint64_t offset, std::span<char> into, std::size_t& got) override {
    const ssize_t count =
        ::pread(descriptor_, into.data(), into.size(), static_cast<off_t>(offset));
    if (count < 0) return host::DiskStatus::kHardwareFault;
    got = static_cast<std::size_t>(count);
    return host::DiskStatus::kOk;
  }
  host::DiskStatus write_at(std::uint64_t, std::span<const char>) override {
    return host::DiskStatus::kWriteProtected;
  }
  host::DiskStatus length(std::uint64_t& length) override {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return host::DiskStatus::kHardwareFault;
    length = static_cast<std::uint64_t>(status.st_size);
    return host::DiskStatus::kOk;
  }
  void cut_at(std::uint64_t) override {}
  host::DiskStatus write_to_the_disk() override { return host::DiskStatus::kOk; }
  host::DiskStatus try_lock(bool& held_elsewhere) override {
    held_elsewhere = false;
    return host::DiskStatus::kOk;
  }
  std::optional<host::FileIdentity> identity() override {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return std::nullopt;
    return host::identity_of(status);
  }

 private:
  int descriptor_;
};

// The log at `path`, opened to be followed from its end as it is now.
class OpenLog {
 public:
  explicit OpenLog(std::string path)
      : path_(std::move(path)),
        descriptor_(::open(path_.c_str(), O_RDONLY | O_CLOEXEC)),
        calls_(descriptor_) {
    calls_.length(read_length);
  }
  ~OpenLog() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;

  bool is_open() const { return descriptor_ >= 0; }
  // A replaced log is final at once: the watch's wakes are what is looked
  // at here.
  io::FollowedLog followed() {
    return {calls_,
            [this] { return host::PosixSystemCalls().identity(path_); },
            calls_.identity(),
            read_length,
            {},
            std::chrono::milliseconds(0)};
  }

  std::uint64_t read_length = 0;

 private:
  std::string path_;
  int descriptor_;
  DescriptorCalls calls_;
};

}  // namespace kelpix::testing
