#include "host/posix/posix_disk_status.h"

#include <cerrno>

namespace kelpix::host {

DiskStatus disk_status_from_errno(int error, DiskCall call) {
  switch (error) {
    case ENOENT:
      // A missing device is a unit that does not exist; a missing file with
      // its directory present was found out by the lookup already.
      if (call == DiskCall::kOpenDevice) return DiskStatus::kNoSuchUnit;
      return call == DiskCall::kOpen ? DiskStatus::kNoSuchFile : DiskStatus::kNoSuchDirectory;
    case ENOTDIR:
      return DiskStatus::kNoSuchDirectory;
    case ENXIO:
    case ENODEV:
      return DiskStatus::kNoSuchUnit;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return DiskStatus::kRefused;
    case ETXTBSY:
    case EBUSY:
    case EDEADLK:
      return DiskStatus::kSharingViolation;
    case EAGAIN:
      // A mandatory lock refuses a read or write with EAGAIN.
      return call == DiskCall::kRead || call == DiskCall::kWrite ? DiskStatus::kSharingViolation
                                                                 : DiskStatus::kOther;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      if (call == DiskCall::kCreate) return DiskStatus::kNoRoom;
      if (call == DiskCall::kWrite || call == DiskCall::kClose) return DiskStatus::kDiskFull;
      return DiskStatus::kOther;
    case EIO:
      return DiskStatus::kHardwareFault;
    case EINTR:
      // Only an interruption leaves a call with EINTR (see posix_signals.h).
      return DiskStatus::kInterrupted;
    default:
      return DiskStatus::kOther;
  }
}

}  // namespace kelpix::host
