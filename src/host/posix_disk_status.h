// The one place where the host's error codes become disk answers.
#pragma once

#include "host/disk.h"

namespace kelpix::host {

// What the failed call was doing, where the same code means different rows.
enum class DiskCall { kOpen, kOpenDevice, kCreate, kRead, kWrite, kClose, kOther };

DiskStatus disk_status_from_errno(int error, DiskCall call);

}  // namespace kelpix::host
