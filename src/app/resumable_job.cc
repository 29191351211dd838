/*
 * Ties a run to its state file through two read handles, one on the log and one on the output.
 * start fills state_, continuation_ and matcher_ and must come first, since the other methods use
 * the paths and handles it sets. During the run the log handle can be swapped and the decision
 * taken again. finish writes a new state but leaves state_ as it was, so decide_again reads the
 * file afresh.
 */
#include "app/resumable_job.h"

namespace kelpix::app {

ResumableJob::~ResumableJob() {
  if (log_) files_.close(*log_);
  if (output_) files_.close(*output_);
}

template <typename Value>
Value ResumableJob::asked(const job::Answer<Value>& answer, const std::string& path) {
  // The reason is asked for only here, so the answer must come straight from the latest call on
  // files_; another call in between could replace it.
  if (!answer.done()) throw job::JobError(path, files_.last_failure_reason());
  return answer.value;
}

void ResumableJob::start(const JobFilesOpen& open) {
  log_path_ = open.log_path;
  output_path_ = open.output_path;
  // The log and the output through handles of their own: the file the run
  // reads stays the one the state describes whatever its path names later.
  reads_the_log_at_its_path(open.log_identity);
  // Stays empty for a device, which gets no handle; a first state then records a default identity.
  std::optional<job::FileIdentity> output_identity;
  if (!open.output_is_device) {
    output_ = asked(files_.open_to_read(open.output_path), open.output_path);
    output_identity = asked(files_.identity_of(*output_), open.output_path);
  }
  const std::optional<job::JobState> stored = job::read_state(files_, state_path_);
  state_ = stored
               ? *stored
               : job::first_state(asked(files_.identity_of(*log_), open.log_path),
                                  output_identity.value_or(job::FileIdentity{}), open.output_end);
  job::write_state(files_, state_path_, state_);
  continuation_ = job::find_continuation(files_, state_, open.log_path);
  hold_output_from(output_identity, open.output_end, open.output_is_device);
}

void ResumableJob::reads_the_log_at_its_path(std::optional<job::FileIdentity> log_identity) {
  if (log_) files_.close(*log_);
  // Emptied before the open, which may throw: the destructor would otherwise close the same handle
  // twice.
  log_.reset();
  log_ = asked(files_.open_to_read(log_path_), log_path_);
  if (log_identity && asked(files_.identity_of(*log_), log_path_) != log_identity) {
    throw job::JobError(log_path_, "was replaced as the run opened it; run the job again");
  }
}

bool ResumableJob::path_names_another_file(const std::optional<job::FileIdentity>& held) {
  // A path that gives no identity, as in the middle of a rename, counts as no other file, and so
  // does an empty `held`.
  const job::Answer<job::FileIdentity> named = files_.identity_of(log_path_);
  return named.done() && held && named.value != *held;
}

void ResumableJob::decide_again(std::uint64_t output_end, bool output_is_device) {
  if (const std::optional<job::JobState> stored = job::read_state(files_, state_path_)) {
    state_ = *stored;
  }
  continuation_ = job::find_continuation(files_, state_, log_path_);
  std::optional<job::FileIdentity> output_identity;
  if (output_) output_identity = asked(files_.identity_of(*output_), output_path_);
  hold_output_from(output_identity, output_end, output_is_device);
}

void ResumableJob::hold_output_from(const std::optional<job::FileIdentity>& output_identity,
                                    std::uint64_t output_end, bool output_is_device) {
  const job::OutputStart output_start =
      job::how_output_goes_on(state_, output_identity, output_end, output_is_device);
  if (output_start == job::OutputStart::match_past_committed) {
    // Needs output_ open. With output_size 1000 and output_end 1300, the matcher is given the 300
    // bytes past the recorded size.
    matcher_ = job::OutputMatcher(files_, *output_, output_path_, state_.output_size, output_end);
  } else {
    matcher_ = job::OutputMatcher(output_end);
  }
}

void ResumableJob::finish(const job::Boundary& boundary, std::uint64_t output_size) {
  const std::optional<job::Fingerprint> fingerprint =
      job::fingerprint_of(files_, *log_, log_path_, boundary.offset);
  // A log cut back below what the run read is read again by the next run,
  // from the place the state says now.
  if (!fingerprint) return;
  // Starts from a copy, so what is not set below carries over, such as the output's identity when
  // the output is a device.
  job::JobState next = state_;
  next.log_identity = asked(files_.identity_of(*log_), log_path_);
  next.log_fingerprint = *fingerprint;
  next.boundary = boundary;
  if (output_) next.output_identity = asked(files_.identity_of(*output_), output_path_);
  next.output_size = output_size;
  job::write_state(files_, state_path_, next);
}

}  // namespace kelpix::app
