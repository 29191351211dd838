/*
 * Runs the main routine once under an error trap and turns the way it stops into an exit status.
 * failure_of reduces an escaping exception to an error number, and run_main_routine uses the
 * outcome to pick one of Ending's three exits. All three run the same EndActions, whose stored
 * position lets a second call go on after a failed action. The statement count is read from the
 * trap only after the routine has stopped, so reports show where it got to.
 */
#include "runtime/program_frame.h"

#include <cstdint>
#include <exception>
#include <new>
#include <optional>

#include "runtime/fatal_report.h"
#include "runtime/run_error.h"

namespace kelpix::runtime {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// A failure that carries no number of ours is reported as "Unprintable error".
constexpr int kNoNumber = 0;

// Runs `work` and gives the number of the failure that escaped it, if any.
template <class Work>
std::optional<int> failure_of(Work&& work) {
  try {
    work();
    return std::nullopt;
  } catch (const RunError& error) {
    return error.number;
  } catch (const FatalError& error) {
    return error.number;
  } catch (const std::bad_alloc&) {
    // Has to precede the std::exception handler, its base class, or running out of memory would be
    // reported without a number.
    return kOutOfStringSpace;
  } catch (const std::exception&) {
    return kNoNumber;
  }
}

// How a run ends, once the main routine has stopped.
class Ending {
 public:
  Ending(host::Process& process, host::Terminal& output, EndActions& end_actions,
         const FrameHooks& hooks)
      : process_(process), output_(output), end_actions_(end_actions), hooks_(hooks) {}

  int at_end_statement(std::uint32_t location, bool job_done) {
    // A failure here overrides job_done: the action is reported, the remaining ones run from
    // after_fatal_error, and the status becomes 2 even if the job was done.
    if (auto failure = failure_of([&] { end_actions_.run_all(); })) {
      return after_fatal_error(*failure, location);
    }
    return job_done ? kJobDone : kJobNotDone;
  }

  int after_fatal_error(int number, std::uint32_t location) {
    report(number, location);
    run_end_actions_reporting_failures(location);
    if (auto signal = pending_signal()) return process_.interrupted_exit_status(*signal);
    if (process_.standard_input_is_console() && output_.output_is_terminal()) {
      output_.write_output(kLineEnd);
      output_.write_output(kReturnPrompt);
      process_.await_key();
      output_.write_output(kLineEnd);
    }
    if (auto signal = pending_signal()) return process_.interrupted_exit_status(*signal);
    return kRunNotFinished;
  }

  // The signal decides the status even when an end action fails and is reported on the way.
  int after_interruption(int signal, std::uint32_t location) {
    run_end_actions_reporting_failures(location);
    return process_.interrupted_exit_status(signal);
  }

 private:
  void report(int number, std::uint32_t location) {
    if (!hook_ran_) {
      // Set before the hook is called, so a hook that fails is not tried again at the next report;
      // its failure is dropped and the report still gets written.
      hook_ran_ = true;
      if (hooks_.before_fatal_report) failure_of(hooks_.before_fatal_report);
    }
    output_.write_output(fatal_report_text(number, location));
    if (hooks_.after_fatal_report) failure_of([&] { hooks_.after_fatal_report(number); });
  }

  // An end action that fails (a close that finds the disk full) is reported;
  // the actions after it still run, so the terminal is always restored.
  void run_end_actions_reporting_failures(std::uint32_t location) {
    while (auto failure = failure_of([&] { end_actions_.run_all(); })) report(*failure, location);
  }

  std::optional<int> pending_signal() {
    const int pending = process_.pending_interruption().load();
    if (pending == 0) return std::nullopt;
    return pending;
  }

  host::Process& process_;
  host::Terminal& output_;
  EndActions& end_actions_;
  const FrameHooks& hooks_;
  bool hook_ran_ = false;
};

}  // namespace

int run_main_routine(host::Process& process, host::Terminal& output, EndActions& end_actions,
                     const FrameHooks& hooks, const MainRoutine& main_routine) {
  process.catch_interruptions();
  ErrorTrap trap(&process.pending_interruption());
  Ending ending(process, output, end_actions, hooks);
  std::optional<int> interruption;
  bool job_done = false;
  const auto failure = failure_of([&] {
    try {
      job_done = main_routine(trap);
    } catch (const Interrupted& interrupted) {
      // Interrupted is not among the types failure_of catches, so it is taken here; failure then
      // stays empty.
      interruption = interrupted.signal;
    }
  });
  if (interruption) return ending.after_interruption(*interruption, trap.statements_started());
  if (failure) return ending.after_fatal_error(*failure, trap.statements_started());
  // After 41 started statements the end statement is number 42, so an end action failing there is
  // reported at 0000:002A.
  trap.count_statement();  // the end statement
  return ending.at_end_statement(trap.statements_started(), job_done);
}

}  // namespace kelpix::runtime
