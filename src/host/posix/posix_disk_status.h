// The one place where the host's error codes become disk answers.
#pragma once

#include "host/disk.h"
#include "host/disk_call.h"

namespace kelpix::host {

DiskStatus disk_status_from_errno(int error, DiskCall call);

}  // namespace kelpix::host
