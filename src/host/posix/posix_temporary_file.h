// Unnamed temporary files on a POSIX host: made in a folder but without a
// name there, so nothing can find them or be left behind, and their room is
// given back when their descriptor is closed, on every way out of the run.
#pragma once

#include <string>

#include "host/posix/posix_system_calls.h"

namespace kelpix::host {

// A new empty file in `directory`, open for reading and writing, opened
// through `calls`; -1 (errno set) when the folder cannot take one.
int open_unnamed_file(const std::string& directory, io::SystemCalls<PosixSystem>& calls);

}  // namespace kelpix::host
