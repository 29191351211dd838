// What the small disks of the fuzz targets and the reading tests share: a
// disk on which everything but reading and writing the files under test
// succeeds and does nothing (no devices, no temporary files, no identities
// to compare).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/disk.h"

namespace kelpix::testing {

class QuietDisk : public host::Disk {
 public:
  char current_drive() override { return 'C'; }
  std::optional<std::string> current_directory(char) override { return std::string(); }
  host::Opened open_device(host::Device, std::string_view, host::Access) override { return {}; }
  std::optional<host::FileIdentity> identify(const host::DiskName&) override {
    return std::nullopt;
  }
  std::optional<host::FileIdentity> identity(host::HostFile) override { return std::nullopt; }
  host::DiskStatus lock(host::HostFile) override { return host::DiskStatus::kOk; }
  host::Opened open_temporary(host::TemporaryPlace, host::HostFile) override { return {}; }
  host::DiskStatus seek(host::HostFile, std::uint64_t) override { return host::DiskStatus::kOk; }
  host::DiskStatus cut(host::HostFile) override { return host::DiskStatus::kOk; }
  host::DiskStatus set_raw(host::HostFile) override { return host::DiskStatus::kOk; }
  host::DiskStatus close(host::HostFile) override { return host::DiskStatus::kOk; }
};

}  // namespace kelpix::testing
