// What each of the host's error codes must mean in each kind of call, as
// the host-outcome rules of the design say, written out as a table of its
// own: every code the mapping knows, and a few that it leaves to "any other
// failure", in every call.
#include "host/posix/posix_disk_status.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>

namespace kelpix::host {
namespace {

using S = DiskStatus;

constexpr std::array kCalls = {DiskCall::kOpen, DiskCall::kOpenDevice, DiskCall::kCreate,
                               DiskCall::kRead, DiskCall::kWrite,      DiskCall::kClose,
                               DiskCall::kOther};
constexpr const char* kCallNames[] = {"open",  "open device", "create", "read",
                                      "write", "close",       "other"};

struct Row {
  int error;
  const char* name;
  // What it means in each call, in the order of kCalls:
  //   open, open device, create, read, write, close, other
  std::array<DiskStatus, kCalls.size()> meaning;
};

constexpr Row kRows[] = {
    // The lookup found the directory, so a missing file in an open is that
    // file; a device that the host lacks is no such unit; anywhere else a
    // missing entry is a directory on the way.
    {ENOENT,
     "ENOENT",
     {S::kNoSuchFile, S::kNoSuchUnit, S::kNoSuchDirectory, S::kNoSuchDirectory, S::kNoSuchDirectory,
      S::kNoSuchDirectory, S::kNoSuchDirectory}},
    {ENOTDIR,
     "ENOTDIR",
     {S::kNoSuchDirectory, S::kNoSuchDirectory, S::kNoSuchDirectory, S::kNoSuchDirectory,
      S::kNoSuchDirectory, S::kNoSuchDirectory, S::kNoSuchDirectory}},
    // No such device or unit, whatever the call.
    {ENXIO,
     "ENXIO",
     {S::kNoSuchUnit, S::kNoSuchUnit, S::kNoSuchUnit, S::kNoSuchUnit, S::kNoSuchUnit,
      S::kNoSuchUnit, S::kNoSuchUnit}},
    {ENODEV,
     "ENODEV",
     {S::kNoSuchUnit, S::kNoSuchUnit, S::kNoSuchUnit, S::kNoSuchUnit, S::kNoSuchUnit,
      S::kNoSuchUnit, S::kNoSuchUnit}},
    // Refused for another reason: never a full disk, even in a write (a
    // sealed file refuses writes with EPERM).
    {EACCES,
     "EACCES",
     {S::kRefused, S::kRefused, S::kRefused, S::kRefused, S::kRefused, S::kRefused, S::kRefused}},
    {EPERM,
     "EPERM",
     {S::kRefused, S::kRefused, S::kRefused, S::kRefused, S::kRefused, S::kRefused, S::kRefused}},
    {EROFS,
     "EROFS",
     {S::kRefused, S::kRefused, S::kRefused, S::kRefused, S::kRefused, S::kRefused, S::kRefused}},
    {EISDIR,
     "EISDIR",
     {S::kRefused, S::kRefused, S::kRefused, S::kRefused, S::kRefused, S::kRefused, S::kRefused}},
    // Sharing and lock violations.
    {ETXTBSY,
     "ETXTBSY",
     {S::kSharingViolation, S::kSharingViolation, S::kSharingViolation, S::kSharingViolation,
      S::kSharingViolation, S::kSharingViolation, S::kSharingViolation}},
    {EBUSY,
     "EBUSY",
     {S::kSharingViolation, S::kSharingViolation, S::kSharingViolation, S::kSharingViolation,
      S::kSharingViolation, S::kSharingViolation, S::kSharingViolation}},
    {EDEADLK,
     "EDEADLK",
     {S::kSharingViolation, S::kSharingViolation, S::kSharingViolation, S::kSharingViolation,
      S::kSharingViolation, S::kSharingViolation, S::kSharingViolation}},
    // A mandatory lock refuses a read or a write so; elsewhere it is any
    // other failure.
    {EAGAIN,
     "EAGAIN",
     {S::kOther, S::kOther, S::kOther, S::kSharingViolation, S::kSharingViolation, S::kOther,
      S::kOther}},
    // No room: a create has no room for the entry, a write or close finds the
    // disk full; anywhere else it is any other failure.
    {ENOSPC,
     "ENOSPC",
     {S::kOther, S::kOther, S::kNoRoom, S::kOther, S::kDiskFull, S::kDiskFull, S::kOther}},
    {EDQUOT,
     "EDQUOT",
     {S::kOther, S::kOther, S::kNoRoom, S::kOther, S::kDiskFull, S::kDiskFull, S::kOther}},
    {EFBIG,
     "EFBIG",
     {S::kOther, S::kOther, S::kNoRoom, S::kOther, S::kDiskFull, S::kDiskFull, S::kOther}},
    // The device failed.
    {EIO,
     "EIO",
     {S::kHardwareFault, S::kHardwareFault, S::kHardwareFault, S::kHardwareFault, S::kHardwareFault,
      S::kHardwareFault, S::kHardwareFault}},
    // Only an interruption of the run leaves a call with EINTR.
    {EINTR,
     "EINTR",
     {S::kInterrupted, S::kInterrupted, S::kInterrupted, S::kInterrupted, S::kInterrupted,
      S::kInterrupted, S::kInterrupted}},
    // The rest is any other failure.
    {EMFILE,
     "EMFILE",
     {S::kOther, S::kOther, S::kOther, S::kOther, S::kOther, S::kOther, S::kOther}},
    {ENFILE,
     "ENFILE",
     {S::kOther, S::kOther, S::kOther, S::kOther, S::kOther, S::kOther, S::kOther}},
    {ENAMETOOLONG,
     "ENAMETOOLONG",
     {S::kOther, S::kOther, S::kOther, S::kOther, S::kOther, S::kOther, S::kOther}},
    {ELOOP, "ELOOP", {S::kOther, S::kOther, S::kOther, S::kOther, S::kOther, S::kOther, S::kOther}},
    {EINVAL,
     "EINVAL",
     {S::kOther, S::kOther, S::kOther, S::kOther, S::kOther, S::kOther, S::kOther}},
};

TEST(PosixDiskStatus, EachCodeMeansItsRowInEveryCall) {
  for (const Row& row : kRows) {
    for (std::size_t call = 0; call < kCalls.size(); ++call) {
      EXPECT_EQ(disk_status_from_errno(row.error, kCalls[call]), row.meaning[call])
          << row.name << " in " << kCallNames[call];
    }
  }
}

}  // namespace
}  // namespace kelpix::host
