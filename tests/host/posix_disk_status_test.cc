/*
 * Checks the table that turns an errno value, together with the call that failed, into the disk
 * status the rest of the program works with.
 */
#include "host/posix_disk_status.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kelpix::host {
namespace {

// The call matters as much as the code. ENOENT means a missing file on open, a missing directory
// on create and a missing unit on a device. ENOSPC is no room on create but a full disk on write,
// and EAGAIN is a sharing violation on read but falls to kOther on open.
TEST(PosixDiskStatus, MapsTheHostsCodesOntoTheTables) {
  const struct {
    int error;
    DiskCall call;
    DiskStatus status;
  } cases[] = {
      {ENOENT, DiskCall::kOpen, DiskStatus::kNoSuchFile},
      {ENOENT, DiskCall::kCreate, DiskStatus::kNoSuchDirectory},
      {ENOENT, DiskCall::kOpenDevice, DiskStatus::kNoSuchUnit},
      {ENOTDIR, DiskCall::kOpen, DiskStatus::kNoSuchDirectory},
      {ENXIO, DiskCall::kOpenDevice, DiskStatus::kNoSuchUnit},
      {EACCES, DiskCall::kOpen, DiskStatus::kRefused},
      {EPERM, DiskCall::kCreate, DiskStatus::kRefused},
      {EROFS, DiskCall::kOpen, DiskStatus::kRefused},
      {EISDIR, DiskCall::kOpen, DiskStatus::kRefused},
      {ETXTBSY, DiskCall::kOpen, DiskStatus::kSharingViolation},
      {EAGAIN, DiskCall::kRead, DiskStatus::kSharingViolation},
      {EAGAIN, DiskCall::kOpen, DiskStatus::kOther},
      {EMFILE, DiskCall::kOpen, DiskStatus::kOther},
      {ENFILE, DiskCall::kOpen, DiskStatus::kOther},
      {ENOSPC, DiskCall::kCreate, DiskStatus::kNoRoom},
      {EDQUOT, DiskCall::kCreate, DiskStatus::kNoRoom},
      {ENOSPC, DiskCall::kWrite, DiskStatus::kDiskFull},
      {EFBIG, DiskCall::kWrite, DiskStatus::kDiskFull},
      {EDQUOT, DiskCall::kClose, DiskStatus::kDiskFull},
      {EIO, DiskCall::kRead, DiskStatus::kHardwareFault},
      {ENAMETOOLONG, DiskCall::kOpen, DiskStatus::kOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(disk_status_from_errno(c.error, c.call), c.status)
        << "errno " << c.error << " call " << static_cast<int>(c.call);
  }
}

}  // namespace
}  // namespace kelpix::host
