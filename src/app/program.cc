#include "app/program.h"

#include <string>

#include "app/command_options.h"
#include "app/console_screen.h"
#include "app/main_routine.h"
#include "console/open_console.h"
#include "files/file_table.h"
#include "host/host.h"
#include "runtime/end_actions.h"
#include "runtime/exit_status.h"
#include "runtime/program_frame.h"
#include "runtime/start_up_checks.h"

namespace kelpix::app {

int run_program(int argc, const char* const* argv, RedirectedOutput redirected) {
  const auto process = host::open_process(argc, argv);
  const auto terminal = host::open_terminal();
  const CommandLine command_line = read_command_line(process->command_line());
  // An answer that never reached standard output (a full disk) is no job done.
  if (command_line.option == CommandOption::help) {
    return terminal->write_output(help_text()) ? runtime::kJobDone : runtime::kJobNotDone;
  }
  if (command_line.option == CommandOption::version) {
    return terminal->write_output(version_text()) ? runtime::kJobDone : runtime::kJobNotDone;
  }
  if (const auto status = runtime::check_start(*process, *terminal)) return *status;

  const auto console = console::open_console(
      *terminal, redirected == RedirectedOutput::kBatched ? console::OutputBatch::kBatchBytes : 0);
  ConsoleScreen screen(*console);
  const auto disk = host::open_disk();
  // A run that waits for its log or the keyboard shows what it has done so far.
  disk->call_before_waiting([&] { console->bring_up_to_date(); });
  const auto line_ends = command_line.option == CommandOption::unix_text
                             ? files::LineEnds::unix_text
                             : files::LineEnds::dos_text;
  files::FileTable files(*disk, screen, line_ends, &process->pending_interruption());

  // Every open file is closed, pending output included, before the terminal
  // is given back as it was found.
  runtime::EndActions end_actions;
  end_actions.add([&] { files.close_all(); });
  end_actions.add([&] { console->finish(); });
  const runtime::FrameHooks hooks{.before_fatal_report = [&] { console->bring_up_to_date(); }};

  return runtime::run_main_routine(*process, *terminal, end_actions, hooks,
                                   [&](runtime::ErrorTrap& trap) {
                                     MainRoutine routine(trap, files, *console);
                                     return routine.run(command_line.tail);
                                   });
}

}  // namespace kelpix::app
