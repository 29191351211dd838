/*
 * Turns a disk status into the error number a program sees, by table lookup. Opens and creates
 * search their own rows first, then the device-fault table, then a last row chosen by mode;
 * refused reads, writes and the like depend on the status alone. The functions keep no state and
 * only return the number; raising it is left to the caller.
 */
#include "files/host_outcomes.h"

#include <array>
#include <cstddef>
#include <utility>

#include "runtime/run_error.h"

namespace kelpix::files {
namespace {

using host::DiskStatus;

// An error number for each mode, in the order of Mode: input, output, append.
using ByMode = std::array<int, 3>;
// outcome_error uses the mode's value as an index into ByMode, so a reordered Mode would pick
// another mode's number; this stops the build instead.
static_assert(static_cast<int>(Mode::kInput) == 0 && static_cast<int>(Mode::kOutput) == 1 &&
              static_cast<int>(Mode::kAppend) == 2);

constexpr ByMode same_for_every_mode(int error) { return {error, error, error}; }

struct Outcome {
  DiskStatus status;
  ByMode error;
};

constexpr std::array kOpenOutcomes = {
    Outcome{DiskStatus::kNoSuchFile, same_for_every_mode(runtime::kFileNotFound)},
    Outcome{DiskStatus::kNoSuchDirectory, same_for_every_mode(runtime::kPathNotFound)},
    Outcome{DiskStatus::kSharingViolation, same_for_every_mode(runtime::kPermissionDenied)},
    Outcome{DiskStatus::kRefused, same_for_every_mode(runtime::kPathFileAccessError)},
};

// A sharing violation gives 75 here but 70 in the open table.
constexpr std::array kCreateOutcomes = {
    Outcome{DiskStatus::kNoRoom, same_for_every_mode(runtime::kTooManyFiles)},
    Outcome{DiskStatus::kNoReason, same_for_every_mode(runtime::kTooManyFiles)},
    Outcome{DiskStatus::kRefused, same_for_every_mode(runtime::kPathFileAccessError)},
    Outcome{DiskStatus::kSharingViolation, same_for_every_mode(runtime::kPathFileAccessError)},
};

// The last row of the host-outcome table: any other failure.
constexpr ByMode kAnyOtherFailure = {runtime::kFileNotFound, runtime::kTooManyFiles,
                                     runtime::kPathFileAccessError};

constexpr std::array<std::pair<DiskStatus, int>, 8> kFaults = {{
    {DiskStatus::kSharingViolation, runtime::kPermissionDenied},
    {DiskStatus::kWriteProtected, runtime::kPermissionDenied},
    {DiskStatus::kNoSuchUnit, runtime::kDeviceUnavailable},
    {DiskStatus::kOutOfPaper, runtime::kOutOfPaper},
    {DiskStatus::kWriteFault, runtime::kDeviceFault},
    {DiskStatus::kDriveNotReady, runtime::kDiskNotReady},
    {DiskStatus::kUnknownMedium, runtime::kDiskMediaError},
    {DiskStatus::kDeviceNotReady, runtime::kDeviceTimeout},
}};
// Any other hardware fault.
constexpr int kOtherFault = runtime::kDeviceIoError;

template <std::size_t Rows>
int outcome_error(const std::array<Outcome, Rows>& outcomes, DiskStatus status, Mode mode) {
  const auto column = static_cast<std::size_t>(mode);
  for (const Outcome& outcome : outcomes) {
    if (outcome.status == status) return outcome.error[column];
  }
  // The rows were searched first, so a row overrides the fault table. A status in neither falls
  // through: kNoSuchFile on a create for output, being no hardware fault, ends as kTooManyFiles.
  if (host::is_hardware_fault(status)) return fault_error(status);
  return kAnyOtherFailure[column];
}

}  // namespace

int open_error(DiskStatus status, Mode mode) { return outcome_error(kOpenOutcomes, status, mode); }

int create_error(DiskStatus status, Mode mode) {
  return outcome_error(kCreateOutcomes, status, mode);
}

int fault_error(DiskStatus fault) {
  for (const auto& [status, error] : kFaults) {
    if (status == fault) return error;
  }
  // Reached by any status without a row, even one that is no fault, so the callers here test
  // is_hardware_fault first.
  return kOtherFault;
}

int access_error(DiskStatus status) {
  if (status == DiskStatus::kSharingViolation) return runtime::kPermissionDenied;
  if (host::is_hardware_fault(status)) return fault_error(status);
  return runtime::kPathFileAccessError;
}

// A full disk is picked out first because access_error has no case for it and would answer with a
// more general number.
int write_error(DiskStatus status) {
  return status == DiskStatus::kDiskFull ? runtime::kDiskFull : access_error(status);
}

}  // namespace kelpix::files
