#include "app/main_routine.h"

#include "app/log_scan.h"
#include "report/report.h"
#include "runtime/text.h"

namespace kelpix::app {

bool MainRoutine::run(const std::string& command_tail) {
  // The error trap is installed already: every statement runs through it.
  if (take_config_path(command_tail) && open_config_file() && read_config_file() &&
      open_input_file()) {
    open_output_file();
    LogScan scan(trap_, files_, console_, state_);
    scan.run();
  }
  finish();
  return state_.job_done;
}

// Every test of the error number stands right after the operation it guards
// and sees the last error trapped since the run began.
bool MainRoutine::error_trapped() {
  return trap_.holds([&] { return trap_.error_number() > 0.0f; });
}

bool MainRoutine::take_config_path(const std::string& command_tail) {
  trap_.run([&] {
    state_.config_path = std::string(runtime::trim_start(runtime::trim_end(command_tail)));
  });
  trap_.run([&] { state_.markers.on_line = "ON-LINE"; });
  trap_.run([&] { state_.markers.posted = "POSTED"; });
  trap_.run([&] { state_.markers.off_line = "OFF-LINE"; });
  if (trap_.holds([&] { return runtime::is_empty(state_.config_path); })) {
    trap_.run([&] { report::show_usage(console_); });
    return false;
  }
  trap_.run([&] { state_.post_number = 1.0f; });
  trap_.run([&] { state_.line_number = 0.0f; });
  trap_.run([&] { report::show_heading(console_); });
  return true;
}

bool MainRoutine::open_config_file() {
  trap_.run([&] { files_.open("I", kConfigFile, state_.config_path); });
  if (error_trapped()) {
    trap_.run([&] { trap_.set_error_number(0.0f); });
    trap_.run([&] { report::show_config_open_complaint(console_); });
    state_.job_done = false;
    return false;
  }
  return true;
}

bool MainRoutine::read_config_file() {
  trap_.run([&] { files_.read_line(kConfigFile, state_.input_path); });
  if (error_trapped()) {
    call_config_format_complaint();
    state_.job_done = false;
    return false;
  }
  trap_.run([&] { files_.read_line(kConfigFile, state_.output_path); });
  if (error_trapped()) {
    call_config_format_complaint();
    state_.job_done = false;
    return false;
  }
  trap_.run([&] { files_.close(kConfigFile); });
  return true;
}

bool MainRoutine::open_input_file() {
  trap_.run([&] { files_.open("I", kInputFile, state_.input_path); });
  if (error_trapped()) {
    trap_.run([&] { report::show_input_open_complaint(console_); });
    state_.job_done = false;
    return false;
  }
  return true;
}

// Appending creates a missing file; when it fails the file is opened for
// output instead, and whether that works is not asked: the scan then reports
// the posts it finds and every write is skipped. That open never empties a
// file: one that holds anything (its last bytes unreadable, or a file that
// may be written but not read) is left as it is, and only a missing or empty
// one is written. Unless the output file is a device that only takes output,
// the posts are then not added to the file as asked, and the exit status
// says so.
void MainRoutine::open_output_file() {
  trap_.run([&] { files_.open("A", kOutputFile, state_.output_path); });
  if (error_trapped()) {
    trap_.run([&] { trap_.set_error_number(0.0f); });
    trap_.run([&] { files_.open("O", kOutputFile, state_.output_path, files::Emptying::never); });
    if (!files_.is_device(kOutputFile)) state_.job_done = false;
  }
}

// The one subroutine: the complaint shared by the two config reads. The call
// is a statement, and so is each statement of the body; the return is not
// one. It is only ever called from the main routine's own statements, one
// deep, so no return point stack is kept: it cannot run out, and a return
// always has its call.
void MainRoutine::call_config_format_complaint() {
  trap_.run([&] { trap_.run([&] { report::show_config_format_complaint(console_); }); });
}

void MainRoutine::finish() {
  // The close hands over what the output file still holds.
  if (!trap_.run([&] { files_.close(kOutputFile); })) state_.job_done = false;
  trap_.run([&] { files_.close(kInputFile); });
  trap_.run([&] { report::show_closing_line(console_); });
  trap_.run([&] { report::show_empty_line(console_); });
  // The end statement: the frame runs the end actions when this returns.
  trap_.count_statement();
}

}  // namespace kelpix::app
