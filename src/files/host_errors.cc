/*
 * Maps a disk status to a runtime error number: access_error settles a sharing violation itself,
 * passes hardware faults to fault_error and gives every other status the path/file access error.
 */
#include "files/host_errors.h"

#include "runtime/run_error.h"

namespace kelpix::files {

using host::DiskStatus;

int fault_error(DiskStatus fault) {
  switch (fault) {
    case DiskStatus::kSharingViolation:
    case DiskStatus::kWriteProtected:
      return runtime::kPermissionDenied;
    case DiskStatus::kNoSuchUnit:
      return runtime::kDeviceUnavailable;
    case DiskStatus::kOutOfPaper:
      return runtime::kOutOfPaper;
    case DiskStatus::kWriteFault:
      return runtime::kDeviceFault;
    case DiskStatus::kDriveNotReady:
      return runtime::kDiskNotReady;
    case DiskStatus::kUnknownMedium:
      return runtime::kDiskMediaError;
    case DiskStatus::kDeviceNotReady:
      return runtime::kDeviceTimeout;
    // Also catches a status that is no hardware fault, so access_error asks is_hardware_fault
    // before it calls here.
    default:
      return runtime::kDeviceIoError;
  }
}

int access_error(DiskStatus status) {
  if (status == DiskStatus::kSharingViolation) return runtime::kPermissionDenied;
  if (host::is_hardware_fault(status)) return fault_error(status);
  return runtime::kPathFileAccessError;
}

}  // namespace kelpix::files
