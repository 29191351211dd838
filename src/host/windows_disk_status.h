// The one place where the system's error codes become disk answers.
#pragma once

#include <cstdint>

#include "host/disk.h"

namespace kelpix::host {

// What the failed call was doing, where the same code means different rows.
enum class WindowsCall { kOpen, kOpenDevice, kCreate, kRead, kWrite, kClose, kOther };

// `error` is a GetLastError() code.
DiskStatus disk_status_from_windows_error(std::uint32_t error, WindowsCall call);

}  // namespace kelpix::host
