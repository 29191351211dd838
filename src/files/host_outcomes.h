// What the disk's answers mean to a program: the error numbers of the
// host-outcome table (open and create, by mode), of the device-fault table,
// and of a refused read, write, seek, cut or close. Every such number comes
// from here.
#pragma once

#include "files/device_names.h"
#include "host/disk.h"

namespace kelpix::files {

// A failed open of an existing file. For append a refusal first asks
// whether the file could be written at all (see access_error).
int open_error(host::DiskStatus status, Mode mode);

// A failed create, made before an open for output or append of a file that
// is missing.
int create_error(host::DiskStatus status, Mode mode);

// The device-fault table.
int fault_error(host::DiskStatus fault);

// A refused read, seek or cut, and the answer to the write-only open that
// follows a refused append (a file that may only be written cannot be
// appended to either): 70 for a sharing or lock violation, the fault's
// number for a hardware fault, 75 for everything else.
int access_error(host::DiskStatus status);

// A refused write or close: a full disk is 61, the rest as access_error.
int write_error(host::DiskStatus status);

}  // namespace kelpix::files
