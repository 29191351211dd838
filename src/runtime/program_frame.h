// The frame around the main routine: the start-up checks, the interruption
// signals, and the three ways a run ends.
//
//   const auto process = host::open_process(argc, argv);
//   const auto terminal = host::open_terminal();
//   if (auto status = runtime::check_start(*process, *terminal)) return *status;
//   ... make the console and the file table ...
//   runtime::EndActions end_actions;
//   end_actions.add([&] { files.close_all(); });
//   end_actions.add([&] { console.finish(); });
//   runtime::FrameHooks hooks{.before_fatal_report = [&] { console.bring_up_to_date(); }};
//   return runtime::run_main_routine(*process, *terminal, end_actions, hooks,
//                                    [&](runtime::ErrorTrap& trap) { ... });
//
// check_start catches the interruption signals once the checks pass, so a
// console made after it is always given back (a host may catch them sooner:
// the POSIX host does from the process's making on, so one that comes
// during the checks ends the run at its first statement).
//
// The ways out of the main routine:
//  - it returns: the end statement. The end actions run; status 0 when the
//    main routine says the job was done, else 1. The screen is left as it is
//    and no prompt is shown.
//  - a FatalError, or a RunError that no statement trapped, escapes it: the
//    hook, then the fatal error report on standard output, the end actions,
//    and when standard input and output are both the console the prompt and
//    its key wait; status 2.
//  - an interruption (on POSIX SIGINT, SIGTERM, SIGHUP, SIGQUIT) stops it at
//    its next statement, or where the file table gives up a call that waited
//    for it: the end actions run; the host's status for it (on POSIX 128 +
//    the signal's number).
// An end action that fails after the main routine is itself a fatal error: it
// gets a fatal error report and the remaining end actions still run. Signals
// that arrive while the end actions run are only recorded, so the terminal is
// always restored; one that arrives before the prompt skips it, and one during
// the key wait ends the wait, with the host's status for it. A read or write
// that waits for the system (a FIFO, a full pipe, the keyboard) is ended by
// the interruption, not finished first (Interrupted comes from the file
// table).
//
// The fatal error report's location is the ordinal of the statement that
// failed: how many statements the error trap had started, the end statement
// counting as one more; its high and low 16 bits are the two groups.
#pragma once

#include <functional>

#include "host/process.h"
#include "host/terminal.h"
#include "runtime/end_actions.h"
#include "runtime/error_trap.h"
#include "runtime/exit_status.h"

namespace kelpix::runtime {

struct FrameHooks {
  // Runs once, before the first fatal error report is written: the console
  // brings the terminal up to date, so the report follows what it shows.
  std::function<void()> before_fatal_report;
  // Runs after each fatal error report with its error number, so that the
  // run can say on standard error why it could not finish.
  std::function<void(int number)> after_fatal_report = nullptr;
};

// Returns whether the job was done (runtime/exit_status.h).
using MainRoutine = std::function<bool(ErrorTrap&)>;

// Installs the interruption handlers (the sooner the better: call
// process.catch_interruptions() as soon as the terminal is changed), runs the
// main routine with an error trap that polls them, and ends the run. Returns
// the exit status.
// Standard output (the fatal error report, the prompt) is `output`.
int run_main_routine(host::Process& process, host::Terminal& output, EndActions& end_actions,
                     const FrameHooks& hooks, const MainRoutine& main_routine);

}  // namespace kelpix::runtime
