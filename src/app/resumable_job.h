// A resumable run's job: the state read after the output is held, a first
// run's state written before anything is appended, where the log goes on
// (the same log, an old one to finish first, or its rest lost), the
// output's matcher, and the state written once the posts it covers are on
// the disk. Every failure of the job's own files is a job::JobError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "job/job_files.h"
#include "job/job_state.h"
#include "job/log_continuation.h"
#include "job/output_matcher.h"

namespace kelpix::app {

// The log and the output as the run opened them.
struct JobFilesOpen {
  std::string log_path;
  // The identity of the log as the run reads it, when the disk knows it:
  // the job's own handle must name the same file.
  std::optional<job::FileIdentity> log_identity;
  std::string output_path;
  bool output_is_device = false;
  // Where the run appends: the output's size as the run found it.
  std::uint64_t output_end = 0;
};

class ResumableJob {
 public:
  ResumableJob(job::JobFiles& files, std::string state_path)
      : files_(files), state_path_(std::move(state_path)) {}
  ~ResumableJob();
  ResumableJob(const ResumableJob&) = delete;
  ResumableJob& operator=(const ResumableJob&) = delete;

  // With the output open and locked: reads the job's state (or writes a
  // first one), and rewrites it at once, so a state that cannot be written
  // fails before the log is read. Then decides where the log goes on.
  void start(const JobFilesOpen& open);

  const job::JobState& state() const { return state_; }
  const job::Continuation& continuation() const { return continuation_; }
  job::OutputMatcher& matcher() { return matcher_; }

  // Whether the log's path names a file now, and another than `held`.
  bool path_names_another_file(const std::optional<job::FileIdentity>& held);
  // The run reads on in the log at its path from its start (an old log
  // finished, or a followed log's successor): the job's own handle is held
  // on it afresh, and must name the file the run opened, `log_identity`.
  void reads_the_log_at_its_path(std::optional<job::FileIdentity> log_identity);

  // A followed log that was copied and cut back in place, once the run
  // reads the log at its path afresh (reads_the_log_at_its_path): where the
  // run goes on is decided from the work recorded so far, as the job's next
  // run would, the posts written past it held against the ones found again.
  void decide_again(std::uint64_t output_end, bool output_is_device);

  // After the output is closed (its bytes on the disk): the state of the
  // log the run read last, at `boundary`, with the output's size there.
  void finish(const job::Boundary& boundary, std::uint64_t output_size);

 private:
  // The output's matcher, for the output as it ends at `output_end`.
  void hold_output_from(const std::optional<job::FileIdentity>& output_identity,
                        std::uint64_t output_end, bool output_is_device);
  template <typename Value>
  Value asked(const job::Answer<Value>& answer, const std::string& path);

  job::JobFiles& files_;
  const std::string state_path_;
  job::JobState state_;
  job::Continuation continuation_;
  job::OutputMatcher matcher_{0};
  std::string log_path_;
  std::string output_path_;
  std::optional<job::OpenFile> log_;
  std::optional<job::OpenFile> output_;
};

}  // namespace kelpix::app
