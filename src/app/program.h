// The whole program on the host of this system: the start-up checks, the console, the
// file table over the disk, the end actions, and the main routine in its frame.
#pragma once

namespace kelpix::app {

// How redirected output reaches standard output: in batches (the program),
// or every item as it comes (what the tests hold the batches equal to).
enum class RedirectedOutput { kBatched, kItemByItem };

// Returns the exit status.
int run_program(int argc, const char* const* argv,
                RedirectedOutput redirected = RedirectedOutput::kBatched);

}  // namespace kelpix::app
