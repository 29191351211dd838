// Inside the POSIX host: whether an interruption signal has arrived, for the
// host calls that wait (a lock held by another program) to give up at once.
#pragma once

namespace kelpix::host {

bool interruption_pending();

}  // namespace kelpix::host
