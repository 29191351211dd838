// A file table over a disk (the in-memory one, or the real one), with a
// screen that records its lines.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "files/file_table.h"
#include "runtime/run_error.h"
#include "support/fake_disk.h"

namespace kelpix::files {

class RecordingScreen final : public ScreenDevice {
 public:
  std::vector<std::string> lines;
  int updates = 0;
  int keep_ups = 0;
  void write_line(std::string_view text) override { lines.emplace_back(text); }
  void bring_up_to_date() override { ++updates; }
  void keep_up() override { ++keep_ups; }
};

// The error number an operation raises, 0 when it completes.
inline int error_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const runtime::RunError& error) {
    return error.number;
  }
  return 0;
}

// Reads lines while the end test says there are more.
inline std::vector<std::string> read_lines(FileTable& table, int number) {
  std::vector<std::string> lines;
  while (table.end_test(number) == 0) {
    std::string line;
    table.read_line(number, line);
    lines.push_back(line);
  }
  return lines;
}

template <class Disk>
class FileTableOver : public ::testing::Test {
 protected:
  Disk disk;
  RecordingScreen screen;
  FileTable table{disk, screen};

  int open(std::string_view mode, int number, std::string_view name) {
    return error_of([&] { table.open(mode, number, name); });
  }
  int write(int number, std::string_view text) {
    return error_of([&] { table.write_line(number, text); });
  }
  int close(int number) {
    return error_of([&] { table.close(number); });
  }
  std::vector<std::string> read_all(int number) { return read_lines(table, number); }
};

using FileTableTest = FileTableOver<fakes::FakeDisk>;

// A host refusal or fault, and the error it becomes.
struct StatusCase {
  host::DiskStatus status;
  int error;
};

// The rows that reads and writes share: refusals and the device faults.
inline std::vector<StatusCase> refusals_and_faults() {
  using host::DiskStatus;
  return {
      {DiskStatus::kRefused, runtime::kPathFileAccessError},
      {DiskStatus::kSharingViolation, runtime::kPermissionDenied},
      {DiskStatus::kWriteProtected, runtime::kPermissionDenied},
      {DiskStatus::kNoSuchUnit, runtime::kDeviceUnavailable},
      {DiskStatus::kOutOfPaper, runtime::kOutOfPaper},
      {DiskStatus::kWriteFault, runtime::kDeviceFault},
      {DiskStatus::kDriveNotReady, runtime::kDiskNotReady},
      {DiskStatus::kUnknownMedium, runtime::kDiskMediaError},
      {DiskStatus::kDeviceNotReady, runtime::kDeviceTimeout},
      {DiskStatus::kHardwareFault, runtime::kDeviceIoError},
  };
}

}  // namespace kelpix::files
