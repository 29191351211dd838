#include "app/main_routine.h"

#include "app/log_scan.h"
#include "report/report.h"
#include "runtime/run_error.h"
#include "runtime/text.h"

namespace kelpix::app {
namespace {

// Notepad begins a UTF-8 file with one; it can never be part of a DOS path.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view kLongLine = "is longer than 32766 bytes";

}  // namespace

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
    usage_shown_ = true;
    diagnostics_.add("no config file was given (usage: kelpix [OPTION]... CONFIG-FILE)");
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
    diagnostics_.add("cannot open config file " + files_.host_path(state_.config_path) + ": " +
                     reason_of(failure_now(trap_, files_)));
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
    note_config_format_failure(1);
    call_config_format_complaint();
    state_.job_done = false;
    return false;
  }
  if (state_.input_path.starts_with(kByteOrderMark)) {
    state_.input_path.erase(0, kByteOrderMark.size());
  }
  trap_.run([&] { files_.read_line(kConfigFile, state_.output_path); });
  if (error_trapped()) {
    note_config_format_failure(2);
    call_config_format_complaint();
    state_.job_done = false;
    return false;
  }
  trap_.run([&] { files_.close(kConfigFile); });
  // The two paths are this system's own from here on.
  if (rules_.host_names) files_.set_name_rules(files::NameRules::host);
  return true;
}

// Said before the config file is closed: whether it held an LF is known
// only while it is open.
void MainRoutine::note_config_format_failure(int line) {
  const Failure failure = failure_now(trap_, files_);
  const std::string config = "config file " + files_.host_path(state_.config_path);
  if (!rules_.unix_text && files_.held_lone_line_feed(kConfigFile)) {
    diagnostics_.add("the config file's lines end in LF; give --lf");
  } else if (failure.error == runtime::kIllegalFunctionCall) {
    diagnostics_.add("line " + std::to_string(line) + " of " + config + " " +
                     std::string(kLongLine));
  } else if (failure.error == runtime::kInputPastEnd) {
    diagnostics_.add(config + " does not hold two lines: the log's path, then the output file's");
  } else {
    diagnostics_.add("cannot read line " + std::to_string(line) + " of " + config + ": " +
                     reason_of(failure));
  }
}

bool MainRoutine::open_input_file() {
  trap_.run([&] { files_.open("I", kInputFile, state_.input_path); });
  if (error_trapped()) {
    diagnostics_.add(open_failure("input file", state_.input_path, failure_now(trap_, files_)));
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
    output_failure_ = failure_now(trap_, files_);
    trap_.run([&] { trap_.set_error_number(0.0f); });
    trap_.run([&] { files_.open("O", kOutputFile, state_.output_path, files::Emptying::never); });
    if (!files_.is_device(kOutputFile)) {
      state_.job_done = false;
      output_lost_ = true;
    }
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
  input_held_lone_line_feed_ = files_.held_lone_line_feed(kInputFile);
  // The close hands over what the output file still holds.
  const bool output_open = files_.is_open(kOutputFile);
  if (!trap_.run([&] { files_.close(kOutputFile); })) {
    state_.job_done = false;
    if (output_open) {
      diagnostics_.add("cannot finish writing output file " + files_.host_path(state_.output_path) +
                       ": " + reason_of(failure_now(trap_, files_)) +
                       "; it holds only the posts written before");
    }
  }
  trap_.run([&] { files_.close(kInputFile); });
  trap_.run([&] { report::show_closing_line(console_); });
  trap_.run([&] { report::show_empty_line(console_); });
  note_losses();
  // The end statement: the frame runs the end actions when this returns.
  trap_.count_statement();
}

// Why a file that the config file names could not be opened. An empty
// line names no file, and an LF in a path read as DOS text is a config file
// written on Unix.
std::string MainRoutine::open_failure(std::string_view file, const std::string& path,
                                      const Failure& failure) {
  if (path.empty()) {
    return "the config file's line for the " + std::string(file) + " is empty";
  }
  std::string line =
      "cannot open " + std::string(file) + " " + files_.host_path(path) + ": " + reason_of(failure);
  if (!rules_.unix_text && path.find('\n') != std::string::npos) {
    line += "; the config file's lines end in LF: give --lf";
  }
  return line;
}

void MainRoutine::note_losses() {
  const Losses& posts = state_.unwritten_posts;
  // A run that lost nothing does not look its files up again.
  if (state_.unread_lines.count == 0 && state_.failed_end_tests.count == 0 && !output_lost_ &&
      posts.count == 0) {
    return;
  }
  const std::string input = files_.host_path(state_.input_path);
  const std::string output = files_.host_path(state_.output_path);
  const Losses& lines = state_.unread_lines;
  if (lines.count > 0) {
    std::string line = "line " + whole_number(lines.first) + " of " + input + " ";
    if (lines.failure.error == runtime::kIllegalFunctionCall) {
      line += std::string(kLongLine) + " and was not read";
    } else {
      line += "could not be read (" + reason_of(lines.failure) + ")";
    }
    if (lines.count > 1) line += ", and " + counted(lines.count - 1, "more line") + " were not";
    if (!rules_.unix_text && input_held_lone_line_feed_) {
      line += "; its lines end in LF: give --lf";
    }
    diagnostics_.add(line);
  }
  const Losses& end_tests = state_.failed_end_tests;
  if (end_tests.count > 0) {
    diagnostics_.add("cannot read " + input + " after line " + whole_number(end_tests.first) +
                     ": " + reason_of(end_tests.failure) + "; the rest was not read");
  }
  if (output_lost_) {
    std::string line = open_failure("output file", state_.output_path, output_failure_);
    if (output_failure_.error == runtime::kFileAlreadyOpen) {
      line = "output file " + output + " is the input file, and cannot be written";
    }
    if (posts.count > 0) {
      line += "; the " + counted(posts.count, "post") + " found " +
              (posts.count == 1 ? "was" : "were") + " not written";
    }
    diagnostics_.add(line);
  } else if (posts.count > 0) {
    std::string line = "post " + whole_number(posts.first);
    if (posts.not_whole) {
      line +=
          " could not be kept whole (no memory, and no room for a temporary file) and was "
          "not written to " +
          output;
    } else {
      line += " was not written to " + output + ": " + reason_of(posts.failure);
    }
    if (posts.count > 1) line += ", nor were " + counted(posts.count - 1, "more post");
    diagnostics_.add(line);
  }
}

}  // namespace kelpix::app
