// The one place where the system's error codes become disk answers.
#pragma once

#include <cstdint>

#include "host/disk.h"
#include "host/disk_call.h"

namespace kelpix::host {

// `error` is a GetLastError() code.
DiskStatus disk_status_from_windows_error(std::uint32_t error, DiskCall call);

}  // namespace kelpix::host
