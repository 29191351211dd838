// What became of a call on the disk: each value is one row of the failure
// tables; how the host's own codes map onto these lives in the host's
// adapter, in one place.
#pragma once

namespace kelpix::host {

enum class DiskStatus {
  kOk,
  kNoSuchFile,        // the file does not exist, its directory does
  kNoSuchDirectory,   // a directory on the path does not exist
  kSharingViolation,  // a sharing or lock violation
  kRefused,           // access refused for any other reason
  kNoRoom,            // create: the directory has no room for another entry
  kNoReason,          // create: refused without a reason
  kOther,             // any other failure (no free handle, ...)
  kDiskFull,          // write, close: fewer bytes stored than handed over
  kInterrupted,       // an interruption came while the call waited: the run ends
  // Hardware faults.
  kWriteProtected,
  kNoSuchUnit,
  kOutOfPaper,
  kWriteFault,
  kDriveNotReady,
  kUnknownMedium,
  kDeviceNotReady,
  kHardwareFault,  // any other fault
};

inline bool is_hardware_fault(DiskStatus status) { return status >= DiskStatus::kWriteProtected; }

}  // namespace kelpix::host
