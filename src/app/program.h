// The whole program on the host of this system: the start-up checks, the console, the
// file table over the disk, the end actions, and the main routine in its frame.
#pragma once

namespace kelpix::app {

// Returns the exit status.
int run_program(int argc, const char* const* argv);

}  // namespace kelpix::app
