// The main routine of kelpix: takes the config path from the command tail,
// reads the two paths from the config file, opens the input and the output
// file, runs the log scan, and ends every run through one finish sequence.
#pragma once

#include <string>

#include "app/run_state.h"
#include "console/console.h"
#include "files/file_table.h"
#include "runtime/error_trap.h"

namespace kelpix::app {

class MainRoutine {
 public:
  MainRoutine(runtime::ErrorTrap& trap, files::FileTable& files, console::Console& console)
      : trap_(trap), files_(files), console_(console) {}

  // `command_tail` as the process delivers it (runtime::command_tail).
  // Returns whether the job was done.
  bool run(const std::string& command_tail);

 private:
  // Each returns whether the run goes on; false means the finish sequence
  // follows at once.
  bool take_config_path(const std::string& command_tail);
  bool open_config_file();
  bool read_config_file();
  bool open_input_file();
  void open_output_file();
  void call_config_format_complaint();
  void finish();
  bool error_trapped();

  runtime::ErrorTrap& trap_;
  files::FileTable& files_;
  console::Console& console_;
  RunState state_;
};

}  // namespace kelpix::app
