// Every system error code that a disk call can meet lands on one row of the
// host-outcome and device-fault tables.
#include "host/windows/windows_disk_status.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace kelpix::host {
namespace {

// Feeds tables of system error codes to disk_status_from_windows_error and compares the status
// that comes back. The first test takes codes whose status does not depend on the call and crosses
// each row with five calls, 16 x 5 = 80 checks. The second pairs each code with one call, because
// there the same code gives different answers.
struct Row {
  DWORD error;
  DiskStatus status;
};

TEST(WindowsDiskStatus, EachCodeHasItsRowWhateverTheCall) {
  const Row rows[] = {
      {ERROR_PATH_NOT_FOUND, DiskStatus::kNoSuchDirectory},
      {ERROR_ACCESS_DENIED, DiskStatus::kRefused},
      {ERROR_SHARING_VIOLATION, DiskStatus::kSharingViolation},
      {ERROR_LOCK_VIOLATION, DiskStatus::kSharingViolation},
      {ERROR_WRITE_PROTECT, DiskStatus::kWriteProtected},
      {ERROR_BAD_UNIT, DiskStatus::kNoSuchUnit},
      {ERROR_NOT_READY, DiskStatus::kDriveNotReady},
      {ERROR_OUT_OF_PAPER, DiskStatus::kOutOfPaper},
      {ERROR_WRITE_FAULT, DiskStatus::kWriteFault},
      {ERROR_NOT_DOS_DISK, DiskStatus::kUnknownMedium},
      {ERROR_SEM_TIMEOUT, DiskStatus::kDeviceNotReady},
      {ERROR_CRC, DiskStatus::kHardwareFault},
      {ERROR_SECTOR_NOT_FOUND, DiskStatus::kHardwareFault},
      {ERROR_GEN_FAILURE, DiskStatus::kHardwareFault},
      {ERROR_TOO_MANY_OPEN_FILES, DiskStatus::kOther},
      {ERROR_INVALID_PARAMETER, DiskStatus::kOther},
  };
  for (const Row& row : rows) {
    // kOpenDevice is not in this list, so a row here says nothing about opening a device; the
    // second test has rows for that call.
    for (const DiskCall call : {DiskCall::kOpen, DiskCall::kCreate, DiskCall::kRead,
                                DiskCall::kWrite, DiskCall::kClose}) {
      EXPECT_EQ(disk_status_from_windows_error(row.error, call), row.status) << row.error;
    }
  }
}

// Where the same code means different rows, the call decides.
TEST(WindowsDiskStatus, TheCallDecidesForAMissingFileAndAFullDisk) {
  struct CallRow {
    DWORD error;
    DiskCall call;
    DiskStatus status;
  };
  // A create makes the file itself, so a file not found can then only mean its directory:
  // kNoSuchDirectory, where an open gives kNoSuchFile. A full disk is likewise kNoRoom at a create
  // but kDiskFull at a write, and ERROR_HANDLE_DISK_FULL at a read is kOther.
  const CallRow rows[] = {
      {ERROR_FILE_NOT_FOUND, DiskCall::kOpen, DiskStatus::kNoSuchFile},
      {ERROR_FILE_NOT_FOUND, DiskCall::kCreate, DiskStatus::kNoSuchDirectory},
      {ERROR_FILE_NOT_FOUND, DiskCall::kOpenDevice, DiskStatus::kNoSuchUnit},
      {ERROR_INVALID_HANDLE, DiskCall::kOpenDevice, DiskStatus::kNoSuchUnit},
      {ERROR_INVALID_HANDLE, DiskCall::kRead, DiskStatus::kOther},
      {ERROR_DISK_FULL, DiskCall::kCreate, DiskStatus::kNoRoom},
      {ERROR_DISK_FULL, DiskCall::kWrite, DiskStatus::kDiskFull},
      {ERROR_HANDLE_DISK_FULL, DiskCall::kClose, DiskStatus::kDiskFull},
      {ERROR_HANDLE_DISK_FULL, DiskCall::kRead, DiskStatus::kOther},
  };
  for (const CallRow& row : rows) {
    EXPECT_EQ(disk_status_from_windows_error(row.error, row.call), row.status) << row.error;
  }
}

}  // namespace
}  // namespace kelpix::host
