#include "app/program.h"

#include <string>

#include "app/console_screen.h"
#include "app/main_routine.h"
#include "console/open_console.h"
#include "files/file_table.h"
#include "host/posix_disk.h"
#include "host/process.h"
#include "host/terminal.h"
#include "runtime/end_actions.h"
#include "runtime/program_frame.h"
#include "runtime/start_up_checks.h"
#include "runtime/text.h"

namespace kelpix::app {

int run_program(int argc, const char* const* argv, RedirectedOutput redirected) {
  host::PosixProcess process;
  if (const auto status = runtime::check_start(process)) return *status;

  const auto terminal = host::open_posix_terminal();
  const auto console = console::open_console(
      *terminal, redirected == RedirectedOutput::kBatched ? console::OutputBatch::kBatchBytes : 0);
  ConsoleScreen screen(*console);
  host::PosixDisk disk;
  files::FileTable files(disk, screen);

  // Every open file is closed, pending output included, before the terminal
  // is given back as it was found.
  runtime::EndActions end_actions;
  end_actions.add([&] { files.close_all(); });
  end_actions.add([&] { console->finish(); });
  const runtime::FrameHooks hooks{.before_fatal_report = [&] { console->bring_up_to_date(); }};

  const std::string tail = runtime::command_tail(argc, argv);
  return runtime::run_main_routine(process, end_actions, hooks, [&](runtime::ErrorTrap& trap) {
    MainRoutine routine(trap, files, *console);
    routine.run(tail);
  });
}

}  // namespace kelpix::app
