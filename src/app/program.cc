#include "app/program.h"

#include <optional>
#include <string>

#include "app/command_options.h"
#include "app/console_screen.h"
#include "app/diagnostics.h"
#include "app/main_routine.h"
#include "app/quiet_terminal.h"
#include "console/open_console.h"
#include "files/file_table.h"
#include "host/host.h"
#include "host/job_files_host.h"
#include "runtime/end_actions.h"
#include "runtime/exit_status.h"
#include "runtime/program_frame.h"
#include "runtime/run_error.h"
#include "runtime/start_up_checks.h"

namespace kelpix::app {
namespace {

// --help and --version print their text and end the run. An answer that
// never reached standard output (a full disk) is no job done.
std::optional<int> answer_asked(const CommandOptions& options, host::Terminal& terminal) {
  std::string answer;
  if (options.has(CommandOption::help)) {
    answer = help_text();
  } else if (options.has(CommandOption::version)) {
    answer = version_text();
  } else {
    return std::nullopt;
  }
  return terminal.write_output(answer) ? runtime::kJobDone : runtime::kJobNotDone;
}

RunRules rules_of(const CommandOptions& options) {
  return RunRules{
      .host_names = options.has(CommandOption::host_names),
      .block_rule = options.has(CommandOption::sessions) ? BlockRule::sessions : BlockRule::blocks,
      .unix_text = options.has(CommandOption::unix_text),
      .resume = options.has(CommandOption::resume),
      .follow = options.has(CommandOption::follow),
      .state_file = options.has(CommandOption::state_file)
                        ? std::optional<std::string>(options.value(CommandOption::state_file))
                        : std::nullopt};
}

}  // namespace

std::optional<int> refused_on_this_disk(const CommandOptions& options, const host::Disk& disk,
                                        host::Process& process) {
  if (options.has(CommandOption::follow) && !disk.follows_files()) {
    process.write_standard_error("kelpix: --follow is not available on this system yet\n");
    return runtime::kRunNotFinished;
  }
  return std::nullopt;
}

int run_program(int argc, const char* const* argv, RedirectedOutput redirected) {
  const auto process = host::open_process(argc, argv);
  const auto real_terminal = host::open_terminal();
  const CommandLine command_line = read_command_line(process->command_line());
  const CommandOptions& options = command_line.options;
  if (const auto status = answer_asked(options, *real_terminal)) {
    // The interruptions are caught from the start: one that came while the
    // answer was written ends the run as it ends any other.
    if (const int signal = process->pending_interruption().load(); signal != 0) {
      return process->interrupted_exit_status(signal);
    }
    return *status;
  }
  // Quiet: nothing of the run, the start-up checks and the fatal error
  // report included, reaches standard output.
  const bool quiet = options.has(CommandOption::quiet);
  QuietTerminal quiet_terminal(*real_terminal);
  host::Terminal& terminal = quiet ? quiet_terminal : *real_terminal;
  if (const auto status = runtime::check_start(*process, terminal)) {
    if (*status == runtime::kRunNotFinished) {
      process->write_standard_error("kelpix: not enough memory to start\n");
    }
    return *status;
  }

  const auto disk = host::open_disk();
  if (const auto status = refused_on_this_disk(options, *disk, *process)) return *status;

  // A quiet terminal is the null device: the report is not even made up.
  const auto console = console::open_console(
      terminal, redirected == RedirectedOutput::kBatched ? console::OutputBatch::kBatchBytes : 0);
  ConsoleScreen screen(*console);
  // A run that waits for its log or the keyboard shows what it has done so far.
  disk->call_before_waiting([&] { console->bring_up_to_date(); });
  const RunRules rules = rules_of(options);
  const auto line_ends = rules.unix_text ? files::LineEnds::unix_text : files::LineEnds::dos_text;
  files::FileTable files(*disk, screen, line_ends, &process->pending_interruption());

  // Every open file is closed, pending output included, before the terminal
  // is given back as it was found.
  runtime::EndActions end_actions;
  end_actions.add([&] { files.close_all(); });
  end_actions.add([&] { console->finish(); });
  std::optional<int> fatal_error;
  const runtime::FrameHooks hooks{
      .before_fatal_report = [&] { console->bring_up_to_date(); },
      .after_fatal_report = [&](int number) { fatal_error = fatal_error.value_or(number); }};

  const auto job_files = rules.resume ? host::open_job_files() : nullptr;
  Diagnostics diagnostics;
  bool usage_shown = false;
  bool job_state_failed = false;
  int status = runtime::run_main_routine(
      *process, terminal, end_actions, hooks, [&](runtime::ErrorTrap& trap) {
        MainRoutine routine(trap, files, *console, rules, job_files.get(),
                            [&process] { process->take_interruption_as_the_end(); });
        const bool job_done = routine.run(command_line.tail);
        diagnostics = routine.diagnostics();
        usage_shown = routine.usage_shown();
        job_state_failed = routine.job_state_failed();
        return job_done;
      });
  // A job without a config file cannot have been done (a crontab's unset
  // variable): it must not succeed.
  if (usage_shown && status == runtime::kJobDone) status = runtime::kRunNotFinished;
  // A job whose state cannot be read or written cannot go on.
  if (job_state_failed && status == runtime::kJobNotDone) status = runtime::kRunNotFinished;
  if (fatal_error) {
    diagnostics.add("the run could not finish: " + std::string(runtime::error_text(*fatal_error)) +
                    (quiet ? "" : " (see the report on standard output)"));
  }
  // After the run's finish, so the screen and the report stay as they are.
  if (!diagnostics.empty()) process->write_standard_error(diagnostics.text());
  return status;
}

}  // namespace kelpix::app
