// The error numbers that the disk's answers stand for, outside the open
// outcome table (which the file table judges itself).
#pragma once

#include "host/disk.h"

namespace kelpix::files {

// The device-fault table.
int fault_error(host::DiskStatus fault);

// A refused read, write, seek or cut: 70 for a sharing or lock violation, the
// fault's number for a hardware fault, 75 for everything else.
int access_error(host::DiskStatus status);

}  // namespace kelpix::files
