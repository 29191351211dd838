// The real process on Windows. The command tail is the command line after
// the program's name, converted to the OEM code page; Ctrl-C, Ctrl-Break and
// the closing of the console window arrive through a console control
// handler on a thread of their own.
#pragma once

#include <string_view>

#include "host/process.h"

namespace kelpix::host {

// The command line after the program's name, parsed as the C run time
// parses it: a name in quotes ends at the closing quote, any other at the
// first blank or tab. The one blank or tab that parts the name from the
// rest goes with the name, as it does where the shell splits the words.
std::wstring_view after_program_name(std::wstring_view command_line);

// The interruption (Ctrl-C, Ctrl-Break, the window closed) that the control
// handler records, 0 while none is pending: the host's own waits (the
// disk's wait for a lock) end at it.
const PendingInterruption& recorded_interruption();
// An event (a HANDLE, manual reset) that the control handler sets with the
// first interruption, for a wait of the system's that is to end at it.
void* interruption_event();
// A followed run takes its first interruption as the end of its input: the
// pending one is forgotten and its event reset, so the run finishes as any
// run does, and from now on the control handler is no longer the
// process's, so a second interruption ends the process at once (as the
// system ends a program that handles no control events).
void take_interruption_as_the_end();

class WindowsProcess final : public Process {
 public:
  HostVersion version() override;
  MemoryCheck check_memory() override;
  std::string command_line() override;
  void catch_interruptions() override;
  const PendingInterruption& pending_interruption() override;
  int interrupted_exit_status(int number) override;
  void take_interruption_as_the_end() override;
  bool standard_input_is_console() override;
  void await_key() override;
  void write_standard_error(std::string_view bytes) override;
};

}  // namespace kelpix::host
