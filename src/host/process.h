// The process as the host gives it: the checks made before the program runs,
// its command line, the interruptions, and standard input as the prompt of
// the fatal error report uses it, and standard error. Standard output belongs
// to the terminal (host/terminal.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace kelpix::host {

// The host's version as major and minor number; 2.10 is {2, 10}.
struct HostVersion {
  int major;
  int minor;
};

enum class MemoryCheck {
  kEnough,
  // Room for the stack but not for the string storage beside it.
  kNoRoomForStringSpace,
  // Not even room for the stack.
  kNoRoomForStack,
};

// What the memory check asks for: the stack the run must be able to grow
// to, and the string storage it allocates as it goes (the block buffer of
// 1000 lines of up to 32766 bytes, the line buffers and the file buffers).
inline constexpr std::size_t kStackNeeded = 256 * 1024;
inline constexpr std::size_t kStringSpaceNeeded = 40 * 1024 * 1024;

// The pending interruption is stored by a signal handler or by a console
// control handler on a thread of its own: both may only touch a lock-free
// atomic.
using PendingInterruption = std::atomic<int>;
static_assert(PendingInterruption::is_always_lock_free);

class Process {
 public:
  virtual ~Process() = default;

  virtual HostVersion version() = 0;
  virtual MemoryCheck check_memory() = 0;

  // The command line after the program's name, as the system gives it; the
  // command tail's rules are the runtime's (runtime::command_tail).
  virtual std::string command_line() = 0;

  // From now on the interruptions (on POSIX SIGINT, SIGTERM, SIGHUP and
  // SIGQUIT) only record their number in the pending interruption; the run
  // polls it, and a call that waits for the system returns. Calling it again
  // changes nothing. A host may catch them from the process's making on
  // (the POSIX host does, so that a signal during the start-up checks is
  // recorded too and ends the run at its first statement).
  virtual void catch_interruptions() = 0;
  // 0, or the number of the first interruption that arrived.
  virtual const PendingInterruption& pending_interruption() = 0;
  // The exit status of a run that the interruption `number` ended.
  virtual int interrupted_exit_status(int number) = 0;
  // The run takes the pending interruption as the end of its input (a
  // followed log's) and finishes as any run does: the interruption is
  // forgotten, and a second one ends the process at once.
  virtual void take_interruption_as_the_end() {}

  // Whether standard input is the console (a terminal).
  virtual bool standard_input_is_console() = 0;
  // The wait of the prompt: a short pause, then every key already typed is
  // discarded and one key is read from standard input, raw and not echoed.
  // An interruption ends the wait early. The terminal is left as it was.
  virtual void await_key() = 0;

  // Writes the bytes to standard error, as many as it takes; nothing that
  // happens there (closed, full, a reader gone) changes anything else about
  // the run. A host without one drops them.
  virtual void write_standard_error(std::string_view /*bytes*/) {}
};

}  // namespace kelpix::host
