// The whole program on the host of this system: the start-up checks, the console, the
// file table over the disk, the end actions, and the main routine in its frame.
#pragma once

#include <optional>

namespace kelpix::host {
class Disk;
class Process;
}  // namespace kelpix::host

namespace kelpix::app {

class CommandOptions;

// How redirected output reaches standard output: in batches (the program),
// or every item as it comes (what the tests hold the batches equal to).
enum class RedirectedOutput { kBatched, kItemByItem };

// What the options ask that the disk cannot do: a followed run on a disk
// that cannot follow its log would end at the log's end like any other,
// which is not what was asked. Said on standard error before anything is
// shown or read; the run's exit status, or none when the run may go on.
std::optional<int> refused_on_this_disk(const CommandOptions& options, const host::Disk& disk,
                                        host::Process& process);

// Returns the exit status.
int run_program(int argc, const char* const* argv,
                RedirectedOutput redirected = RedirectedOutput::kBatched);

}  // namespace kelpix::app
