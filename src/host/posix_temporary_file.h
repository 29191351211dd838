// An unnamed temporary file on a POSIX host: it has no name on the disk, so
// nothing can find it or be left behind; its space is given back when its
// descriptor is closed, on every way out of the run.
#pragma once

namespace kelpix::host {

// A new empty file, open for reading and writing, in $TMPDIR, or in /tmp
// when that does not take it; -1 (errno set) when neither does.
int open_temporary_descriptor();

}  // namespace kelpix::host
