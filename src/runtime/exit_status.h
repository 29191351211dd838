// The exit status of a run, for whoever started it (a scheduled job, a
// script): whether the job was done. Only the status says so; what the run
// shows and writes is the same whatever its status.
#pragma once

namespace kelpix::runtime {

// A run that read its config file and its log to the end and wrote every
// post whole (and --help, --version).
inline constexpr int kJobDone = 0;
// The run ended in a complaint (config file, its format, the input file), or
// lost something: the output file could not be opened, a post could not be
// written or kept whole, a line could not be read, the end test failed.
inline constexpr int kJobNotDone = 1;
// The run could not finish: no config path was given (the usage text), the
// fatal error report, or too little memory at start ("Out of memory").
inline constexpr int kRunNotFinished = 2;
// Not even room for the stack ("R6000").
inline constexpr int kStackOverflowStatus = 255;
// A run ended by an interruption has the host's own status for it
// (host::Process::interrupted_exit_status; on POSIX 128 + the signal).

}  // namespace kelpix::runtime
