// A small program on the real frame, for the tests that run a real process:
//   frame_probe loop TRACE       statements without end; "running" once started
//   frame_probe slow-end TRACE   the same, with an end action that takes a while
//   frame_probe fatal TRACE      a fatal error at the third statement
//   frame_probe end TRACE        a run that reaches the end
// Every end action appends a line to TRACE.
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "host/host.h"
#include "runtime/program_frame.h"
#include "runtime/run_error.h"
#include "runtime/start_up_checks.h"

namespace {

using namespace kelpix;

void append_trace(const std::string& path, std::string_view line) {
  std::ofstream(path, std::ios::app) << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  const std::string trace = argv[2];
  const auto process = host::open_process(argc, argv);
  const auto output = host::open_terminal();
  runtime::EndActions end_actions;
  if (mode == "slow-end") {
    end_actions.add([&] {
      output->write_output("closing\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      append_trace(trace, "files closed");
    });
  } else {
    end_actions.add([&] { append_trace(trace, "files closed"); });
  }
  end_actions.add([&] { append_trace(trace, "terminal restored"); });
  runtime::FrameHooks hooks{
      .before_fatal_report = [&] { append_trace(trace, "screen up to date"); }};
  if (const auto status = runtime::check_start(*process, *output)) return *status;
  return runtime::run_main_routine(
      *process, *output, end_actions, hooks, [&](runtime::ErrorTrap& trap) {
        if (mode == "end") {
          trap.run([] { runtime::raise(runtime::kFileNotFound); });
          return true;
        }
        if (mode == "fatal") {
          trap.run([] {});
          trap.run([] {});
          trap.run([] { throw runtime::FatalError{runtime::kOutOfStackSpace}; });
          return true;
        }
        trap.run([&] { output->write_output("running\n"); });
        for (;;) {
          trap.run([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
        }
        return true;
      });
}
