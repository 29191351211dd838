// The main routine of kelpix: takes the config path from the command tail,
// reads the two paths from the config file, opens the input and the output
// file, runs the log scan, and ends every run through one finish sequence.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/diagnostics.h"
#include "app/run_state.h"
#include "console/console.h"
#include "files/file_table.h"
#include "job/job_files.h"
#include "job/work_end.h"
#include "runtime/error_trap.h"

namespace kelpix::app {

// How long a resumed run goes at most without recording its work: the
// time, and the log read.
struct RecordingPace {
  std::chrono::milliseconds most_time{1000};
  std::uint64_t most_log = 64ull * 1024 * 1024;
};

// What the options change about a run.
struct RunRules {
  // The config file's two lines are this system's own paths, as written.
  bool host_names = false;
  BlockRule block_rule = BlockRule::blocks;
  // A lone LF ends a line (the file table reads so); only the diagnostics
  // need to know.
  bool unix_text = false;
  // The run goes on where the job's last run ended its work (see
  // resumable_job.h); its state file is `state_file` when given.
  bool resume = false;
  // At the log's end the run waits for more (see host/disk.h's follow).
  bool follow = false;
  std::optional<std::string> state_file;
  RecordingPace recording_pace = {};
};

class MainRoutine {
 public:
  // `job_files` are the job's own files, for a resumed run.
  // `take_interruption_as_the_end`: the process forgets the pending
  // interruption, and a second ends it at once (host::Process's).
  MainRoutine(runtime::ErrorTrap& trap, files::FileTable& files, console::Console& console,
              RunRules rules = {}, job::JobFiles* job_files = nullptr,
              std::function<void()> take_interruption_as_the_end = {})
      : trap_(trap),
        files_(files),
        console_(console),
        rules_(rules),
        job_files_(job_files),
        take_interruption_as_the_end_(std::move(take_interruption_as_the_end)) {
    state_.block_rule = rules.block_rule;
  }

  // `command_tail` as the process delivers it (runtime::command_tail).
  // Returns whether the job was done.
  bool run(const std::string& command_tail);

  // Whether the run was the usage run: no config path was given.
  bool usage_shown() const { return usage_shown_; }
  // Whether the job's state could not be read or written: the run could
  // not finish.
  bool job_state_failed() const { return job_state_failed_; }
  // What went wrong, once run() has returned.
  const Diagnostics& diagnostics() const { return diagnostics_; }

 private:
  // Each returns whether the run goes on; false means the finish sequence
  // follows at once.
  bool take_config_path(const std::string& command_tail);
  bool open_config_file();
  bool read_config_file();
  bool open_input_file();
  void open_output_file();
  void call_config_format_complaint();
  // A resumed run's scans, and its state written after the finish; false
  // when the job's files failed.
  bool run_resumed();
  // The log from `start`, going on in the next log where `next_log` says
  // (see ResumedScan); where the work ends, when that is in the log the
  // job's state names (`reads_jobs_log`: the input is that log, not an old
  // one). A failed seek throws job::JobError.
  std::optional<job::Boundary> scan_from(const job::Boundary& start, class ResumableJob& job,
                                         const std::function<bool()>& next_log,
                                         const std::function<bool()>& reads_jobs_log);
  // Whether the followed log's path came to name another file, or the log
  // was cut back, as the run read it (see host/disk.h).
  bool input_replaced();
  // The input is the log at its path again, read from its start; a failure
  // throws job::JobError.
  void go_on_in_the_log(class ResumableJob& job, files::NameRules rules);
  // File 1 closed and opened again on `name`; a failure throws
  // job::JobError.
  void reopen_input(const std::string& name, files::NameRules rules);
  // A followed run's log waits at its end for more.
  void follow_input();
  // A followed run takes an interruption that comes while it scans (its
  // wait at the log's end takes one so already) as the end of its log: the
  // post it came in is written whole or not begun, and the run finishes as
  // any run does. False for any other run, which the interruption ends.
  bool interruption_ends_the_log();
  void note_job_failure(const job::JobError& error);
  // Records the work up to `at` once the posts before it are on the disk;
  // false when that failed.
  bool record_work(class ResumableJob& job, const job::Boundary& at);
  // At least every second or 64 MiB of log in a long run.
  void keep_work_recorded(class ResumableJob& job, const job::Boundary& at);
  void finish();
  bool error_trapped();

  // The diagnostics of what the run lost, said as it finishes.
  void note_config_format_failure(int line);
  void note_losses();
  std::string open_failure(std::string_view file, const std::string& path, const Failure& failure);

  runtime::ErrorTrap& trap_;
  files::FileTable& files_;
  console::Console& console_;
  const RunRules rules_;
  job::JobFiles* const job_files_;
  const std::function<void()> take_interruption_as_the_end_;
  RunState state_;
  bool job_state_failed_ = false;
  // The config file's path on this system, taken while its name rules hold.
  std::string config_host_path_;
  bool output_close_failed_ = false;
  // Where the work was last recorded, and when.
  job::Boundary recorded_;
  std::chrono::steady_clock::time_point recorded_at_;
  bool recording_failed_ = false;
  Diagnostics diagnostics_;
  bool usage_shown_ = false;
  // Open failures, kept until the finish says them; the output's only
  // when it was lost (an output device that only takes output is not).
  bool output_lost_ = false;
  Failure output_failure_;
  // Taken before the input file is closed.
  bool input_held_lone_line_feed_ = false;
};

}  // namespace kelpix::app
