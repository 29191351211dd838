/*
 * Turns a system error code, together with the kind of call that failed, into one DiskStatus.
 * Codes whose answer depends on the call (a missing file, an invalid handle, a full disk) are
 * tested first; the rest are looked up in a constant table that ignores the call. A code found in
 * neither place comes out as kOther, so unknown numbers still get an answer. No state is kept, and
 * the caller passes the code in, so the thread's last error is not read here.
 */
#include "host/windows/windows_disk_status.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace kelpix::host {
namespace {

// An answer that is the same whatever the call was doing.
struct Row {
  DWORD error;
  DiskStatus status;
};

// The system's own device faults, and the codes that name a host outcome
// whatever the call.
constexpr std::array kRows{
    Row{ERROR_PATH_NOT_FOUND, DiskStatus::kNoSuchDirectory},
    Row{ERROR_INVALID_DRIVE, DiskStatus::kNoSuchDirectory},
    Row{ERROR_BAD_PATHNAME, DiskStatus::kNoSuchDirectory},
    Row{ERROR_DIRECTORY, DiskStatus::kNoSuchDirectory},
    Row{ERROR_BAD_NETPATH, DiskStatus::kNoSuchDirectory},
    Row{ERROR_BAD_NET_NAME, DiskStatus::kNoSuchDirectory},
    Row{ERROR_ACCESS_DENIED, DiskStatus::kRefused},
    Row{ERROR_INVALID_ACCESS, DiskStatus::kRefused},
    Row{ERROR_FILE_READ_ONLY, DiskStatus::kRefused},
    Row{ERROR_CANNOT_MAKE, DiskStatus::kRefused},
    Row{ERROR_DELETE_PENDING, DiskStatus::kRefused},
    Row{ERROR_NETWORK_ACCESS_DENIED, DiskStatus::kRefused},
    Row{ERROR_SHARING_VIOLATION, DiskStatus::kSharingViolation},
    Row{ERROR_LOCK_VIOLATION, DiskStatus::kSharingViolation},
    Row{ERROR_SHARING_BUFFER_EXCEEDED, DiskStatus::kSharingViolation},
    Row{ERROR_USER_MAPPED_FILE, DiskStatus::kSharingViolation},
    Row{ERROR_TOO_MANY_OPEN_FILES, DiskStatus::kOther},
    Row{ERROR_NOT_ENOUGH_MEMORY, DiskStatus::kOther},
    Row{ERROR_OUTOFMEMORY, DiskStatus::kOther},
    Row{ERROR_INVALID_HANDLE, DiskStatus::kOther},
    Row{ERROR_WRITE_PROTECT, DiskStatus::kWriteProtected},
    Row{ERROR_BAD_UNIT, DiskStatus::kNoSuchUnit},
    Row{ERROR_DEV_NOT_EXIST, DiskStatus::kNoSuchUnit},
    Row{ERROR_BAD_DEVICE, DiskStatus::kNoSuchUnit},
    Row{ERROR_OUT_OF_PAPER, DiskStatus::kOutOfPaper},
    Row{ERROR_WRITE_FAULT, DiskStatus::kWriteFault},
    Row{ERROR_NOT_READY, DiskStatus::kDriveNotReady},
    Row{ERROR_NO_MEDIA_IN_DRIVE, DiskStatus::kDriveNotReady},
    Row{ERROR_NOT_DOS_DISK, DiskStatus::kUnknownMedium},
    Row{ERROR_UNRECOGNIZED_MEDIA, DiskStatus::kUnknownMedium},
    Row{ERROR_WRONG_DISK, DiskStatus::kUnknownMedium},
    Row{ERROR_SEM_TIMEOUT, DiskStatus::kDeviceNotReady},
    Row{ERROR_TIMEOUT, DiskStatus::kDeviceNotReady},
    Row{ERROR_DEVICE_NOT_CONNECTED, DiskStatus::kDeviceNotReady},
    Row{ERROR_CRC, DiskStatus::kHardwareFault},
    Row{ERROR_SEEK, DiskStatus::kHardwareFault},
    Row{ERROR_SECTOR_NOT_FOUND, DiskStatus::kHardwareFault},
    Row{ERROR_READ_FAULT, DiskStatus::kHardwareFault},
    Row{ERROR_GEN_FAILURE, DiskStatus::kHardwareFault},
    Row{ERROR_BAD_COMMAND, DiskStatus::kHardwareFault},
    Row{ERROR_BAD_LENGTH, DiskStatus::kHardwareFault},
    Row{ERROR_IO_DEVICE, DiskStatus::kHardwareFault},
    Row{ERROR_DISK_OPERATION_FAILED, DiskStatus::kHardwareFault},
    Row{ERROR_UNEXP_NET_ERR, DiskStatus::kHardwareFault},
    Row{ERROR_NETNAME_DELETED, DiskStatus::kHardwareFault},
};

// ERROR_DISK_QUOTA_EXCEEDED, which not every set of headers names.
constexpr DWORD kQuotaExceeded = 1295;

// Kept out of kRows because the answer varies with the call. A used-up quota and a file grown past
// its size limit count as a full disk too.
bool is_full_disk(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == kQuotaExceeded ||
         error == ERROR_FILE_TOO_LARGE;
}

}  // namespace

// The tests must stay ahead of the table: ERROR_INVALID_HANDLE also has a row there, so a search
// made first would answer kOther for a missing console instead of kNoSuchUnit.
DiskStatus disk_status_from_windows_error(std::uint32_t error, DiskCall call) {
  if (error == ERROR_FILE_NOT_FOUND) {
    // A device the system lacks is a unit that does not exist; a file that
    // is missing where its directory is found is the open's own answer.
    if (call == DiskCall::kOpenDevice) return DiskStatus::kNoSuchUnit;
    // A create does not need the file to exist, so for it, as for the other calls, this code is
    // told as a missing directory.
    return call == DiskCall::kOpen ? DiskStatus::kNoSuchFile : DiskStatus::kNoSuchDirectory;
  }
  // A console device opened where the run has no console.
  if (error == ERROR_INVALID_HANDLE && call == DiskCall::kOpenDevice) {
    return DiskStatus::kNoSuchUnit;
  }
  if (is_full_disk(error)) {
    if (call == DiskCall::kCreate) return DiskStatus::kNoRoom;
    // A close counts as a write, since buffered bytes may reach the disk only then.
    if (call == DiskCall::kWrite || call == DiskCall::kClose) return DiskStatus::kDiskFull;
    return DiskStatus::kOther;
  }
  // The first matching row wins, so a second row for the same code would have no effect.
  const auto row = std::find_if(kRows.begin(), kRows.end(),
                                [error](const Row& candidate) { return candidate.error == error; });
  // The rows that say kOther give the same answer as having no row.
  return row == kRows.end() ? DiskStatus::kOther : row->status;
}

}  // namespace kelpix::host
