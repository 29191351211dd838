#include "app/main_routine.h"

#include <functional>

#include "app/log_scan.h"
#include "app/resumable_job.h"
#include "report/report.h"
#include "runtime/run_error.h"
#include "runtime/text.h"

namespace kelpix::app {
namespace {

// Notepad begins a UTF-8 file with one; it can never be part of a DOS path.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view kLongLine = "is longer than 32766 bytes";

// The identity of the log the run reads, when the disk knows it.
std::optional<job::FileIdentity> input_identity(files::FileTable& files) {
  const std::optional<host::FileIdentity> identity =
      files.disk().identity(files.host_file(kInputFile));
  if (!identity) return std::nullopt;
  return job::FileIdentity{identity->device, identity->inode};
}

// The disk's wait brings the screen up to date and then does `also`, for as
// long as this lives; afterwards only the screen again.
class WhileWaiting {
 public:
  WhileWaiting(host::Disk& disk, console::Console& console, std::function<void()> also)
      : disk_(disk), console_(console) {
    disk_.call_before_waiting([this, also = std::move(also)] {
      console_.bring_up_to_date();
      also();
    });
  }
  ~WhileWaiting() {
    disk_.call_before_waiting([&console = console_] { console.bring_up_to_date(); });
  }
  WhileWaiting(const WhileWaiting&) = delete;
  WhileWaiting& operator=(const WhileWaiting&) = delete;

 private:
  host::Disk& disk_;
  console::Console& console_;
};

}  // namespace

bool MainRoutine::run(const std::string& command_tail) {
  // The error trap is installed already: every statement runs through it.
  if (take_config_path(command_tail) && open_config_file() && read_config_file() &&
      open_input_file()) {
    follow_input();
    open_output_file();
    if (rules_.resume && job_files_ != nullptr) return run_resumed();
    LogScan scan(trap_, files_, console_, state_);
    try {
      scan.run();
    } catch (const runtime::Interrupted&) {
      if (!interruption_ends_the_log()) throw;
    }
  }
  finish();
  return state_.job_done;
}

// A resumed run: the job's state read once the output is held, the log
// scanned from where the last run ended its work (an old log finished
// first, when the log was rotated), and the work recorded, while the output
// is still held, once the posts it covers are on the disk: now and then in
// a long run, at an interruption, and at the end. A post that could not be
// written keeps the state where it was, so the next run tries it again.
bool MainRoutine::run_resumed() {
  const files::NameRules name_rules =
      rules_.host_names ? files::NameRules::host : files::NameRules::dos;
  std::optional<ResumableJob> job;
  // Where the work ends, once the log is scanned.
  std::optional<job::Boundary> end;
  try {
    const std::optional<std::string_view> given =
        rules_.state_file ? std::optional<std::string_view>(*rules_.state_file) : std::nullopt;
    job.emplace(*job_files_, job::state_path(config_host_path_, given));
    job->start({.log_path = files_.host_path(state_.input_path),
                .log_identity = input_identity(files_),
                .output_path = files_.host_path(state_.output_path),
                .output_is_device = files_.is_device(kOutputFile),
                .output_end = files_.written_end(kOutputFile)});
    job::Boundary start = job->state().boundary;
    for (;;) {
      const job::Continuation& continuation = job->continuation();
      // An old log is read from where the last run ended to its end, and the
      // log then from its start, as one text.
      bool old_log_first = false;
      if (continuation.verdict == job::LogVerdict::finish_old_log) {
        reopen_input(continuation.old_log, files::NameRules::host);
        old_log_first = true;
      } else if (continuation.verdict == job::LogVerdict::rest_not_found) {
        trap_.run([&] { report::show_rest_not_found(console_); });
        diagnostics_.add(
            "the rest of the earlier log " + files_.host_path(state_.input_path) +
            " was not found (rotated away or deleted); the log is read from its start");
        state_.job_done = false;
        start = {0, 0, start.post};
      }
      const auto next_log = [&] {
        if (old_log_first) {
          old_log_first = false;
        } else if (!rules_.follow || !input_replaced() ||
                   !job->path_names_another_file(input_identity(files_))) {
          // A followed log that was cut back in place (copied first) is not
          // read on: its copy is looked for below.
          return false;
        }
        // The log now at the path: the run holds the old one still, read to
        // its end, whether it was renamed or deleted.
        go_on_in_the_log(*job, name_rules);
        return true;
      };
      end = scan_from(start, *job, next_log, [&] { return !old_log_first; });
      if (!rules_.follow || !input_replaced()) break;
      // The followed log was copied and cut back in place: the run goes on
      // as the job's next run would, from the work recorded so far (a log
      // cut back holds other bytes at the place read to, so nothing is
      // recorded from it now), with the posts written since on the disk to
      // be held against the ones found again in the copy.
      end.reset();
      if (!trap_.run([&] { files_.keep_on_the_disk(kOutputFile); })) break;
      go_on_in_the_log(*job, name_rules);
      job->decide_again(files_.written_end(kOutputFile), files_.is_device(kOutputFile));
      start = job->state().boundary;
    }
  } catch (const job::JobError& error) {
    note_job_failure(error);
    end.reset();
  }
  // Recorded under the output's lock, so that another run of the job reads
  // it only after this one.
  if (end && state_.failed_end_tests.count == 0) record_work(*job, *end);
  finish();
  return state_.job_done;
}

bool MainRoutine::input_replaced() {
  return files_.disk().followed_file_replaced(files_.host_file(kInputFile));
}

void MainRoutine::go_on_in_the_log(ResumableJob& job, files::NameRules rules) {
  reopen_input(state_.input_path, rules);
  follow_input();
  job.reads_the_log_at_its_path(input_identity(files_));
}

bool MainRoutine::record_work(ResumableJob& job, const job::Boundary& at) {
  // A post that was not written is tried again by the next run: the work
  // is not recorded past it.
  if (recording_failed_ || output_lost_ || state_.unwritten_posts.count > 0) return false;
  job::OutputMatcher& matcher = job.matcher();
  const std::uint64_t output_size =
      matcher.matching() ? matcher.accounted_size() : files_.written_end(kOutputFile);
  try {
    files_.keep_on_the_disk(kOutputFile);
  } catch (const runtime::RunError&) {
    // The output takes no more; the posts after this say so.
    recording_failed_ = true;
    return false;
  }
  try {
    job.finish(at, output_size);
  } catch (const job::JobError& error) {
    note_job_failure(error);
    recording_failed_ = true;
    return false;
  }
  recorded_ = at;
  recorded_at_ = std::chrono::steady_clock::now();
  return true;
}

void MainRoutine::keep_work_recorded(ResumableJob& job, const job::Boundary& at) {
  const RecordingPace& pace = rules_.recording_pace;
  if (at.offset == recorded_.offset) return;
  if (at.offset - recorded_.offset < pace.most_log &&
      std::chrono::steady_clock::now() - recorded_at_ < pace.most_time) {
    return;
  }
  record_work(job, at);
}

std::optional<job::Boundary> MainRoutine::scan_from(const job::Boundary& start, ResumableJob& job,
                                                    const std::function<bool()>& next_log,
                                                    const std::function<bool()>& reads_jobs_log) {
  if (!trap_.run([&] { files_.seek_input(kInputFile, start.offset); })) {
    throw job::JobError(files_.host_path(state_.input_path), reason_of(failure_now(trap_, files_)));
  }
  state_.line_number = static_cast<float>(start.line);
  state_.post_number = static_cast<float>(start.post + 1);
  job::WorkEnd work_end(start);
  recorded_ = start;
  recorded_at_ = std::chrono::steady_clock::now();
  ResumedScan resumed{work_end, job.matcher(), next_log, nullptr};
  // The work is recorded where it ends in the log that the job's state
  // names: an old log's, or a block's that began in it, would name the log
  // the run no longer holds.
  const auto recordable = [&]() -> std::optional<job::Boundary> {
    if (!reads_jobs_log() || !work_end.ends_in_this_log()) return std::nullopt;
    return work_end.boundary();
  };
  std::optional<job::Boundary> at_rest;
  resumed.at_rest = [&] {
    at_rest = recordable();
    if (at_rest) keep_work_recorded(job, *at_rest);
  };
  // A followed log that is quiet has the work so far recorded while it
  // waits, so that a run stopped there starts the next one exactly.
  WhileWaiting recording_while_waiting(files_.disk(), console_, [&] {
    if (rules_.follow && at_rest && at_rest->offset != recorded_.offset) record_work(job, *at_rest);
  });
  try {
    LogScan scan(trap_, files_, console_, state_, PlainLines::taken_together, &resumed);
    scan.run();
  } catch (const runtime::Interrupted&) {
    // An interruption waits for a post to be written whole or not begun,
    // so the work so far is recorded before the run ends.
    if (const std::optional<job::Boundary> at = recordable()) record_work(job, *at);
    if (!interruption_ends_the_log()) throw;
    // Recorded already.
    return std::nullopt;
  }
  return recordable();
}

bool MainRoutine::interruption_ends_the_log() {
  if (!rules_.follow || !take_interruption_as_the_end_) return false;
  take_interruption_as_the_end_();
  return true;
}

void MainRoutine::follow_input() {
  if (rules_.follow) trap_.run([&] { files_.disk().follow(files_.host_file(kInputFile)); });
}

void MainRoutine::reopen_input(const std::string& name, files::NameRules rules) {
  // Lines of the old log that a block still holds are kept as it closes.
  trap_.run([&] { files_.close(kInputFile); });
  files_.set_name_rules(rules);
  if (!trap_.run([&] { files_.open("I", kInputFile, name); })) {
    throw job::JobError(files_.host_path(name), reason_of(failure_now(trap_, files_)));
  }
}

void MainRoutine::note_job_failure(const job::JobError& error) {
  job_state_failed_ = true;
  state_.job_done = false;
  diagnostics_.add("the job's files: " + std::string(error.what()));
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
  config_host_path_ = files_.host_path(state_.config_path);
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
    output_close_failed_ = true;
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
