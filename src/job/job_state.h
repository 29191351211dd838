// The job's state: where the last run of a resumable job ended its work in
// the log, and what the output held then. It lives in a small text file of
// its own (beside the config file unless a path is given), versioned, with
// one "key value" line each:
//
//   kelpix-state 1
//   log-identity 2049 1311
//   log-head 1024 9c0f5e1d2a7b3c48
//   log-tail 1024 00a1b2c3d4e5f607
//   offset 123456
//   line 3021
//   post 17
//   output-identity 2049 1400
//   output-size 88012
//
// Reading is strict: a file of another version, a truncated or garbled one,
// a missing or repeated key and a number out of range are each an error
// that names the file and the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "job/fingerprint.h"
#include "job/job_files.h"

namespace kelpix::job {

// A place in the log where a run may end its work and the next one begin:
// the offset of the line after it, and the line and post numbers there
// (those that the last line and the last post before it took).
struct Boundary {
  std::uint64_t offset = 0;
  std::uint64_t line = 0;
  std::uint64_t post = 0;
  friend bool operator==(const Boundary&, const Boundary&) = default;
};

struct JobState {
  FileIdentity log_identity;
  Fingerprint log_fingerprint;
  Boundary boundary;
  FileIdentity output_identity;
  // The output's size after the posts before the boundary.
  std::uint64_t output_size = 0;
  friend bool operator==(const JobState&, const JobState&) = default;
};

// A job's first state, written before its first run appends anything: the
// log's start, and the output as it stands.
JobState first_state(FileIdentity log, FileIdentity output, std::uint64_t output_size);

// The run's counters are single-precision and stop counting here, so a
// stored line or post number is never above it.
inline constexpr std::uint64_t kHighestCount = 16777216;
// A file offset or size is a signed 64-bit number on every system.
inline constexpr std::uint64_t kHighestOffset = 0x7fffffffffffffffull;
// A state file is a few hundred bytes; a much longer one is not one.
inline constexpr std::uint64_t kLongestStateFile = 4096;

// The state file of a job: `given` (from --state=FILE) when there is one,
// else the config file's host path with ".state" appended.
std::string state_path(std::string_view config_host_path, std::optional<std::string_view> given);

std::string serialize(const JobState& state);
// Throws JobError naming `path` and what is wrong with the text.
JobState parse(std::string_view text, const std::string& path);

// Nothing when the job has no state yet (its first run). A file that
// cannot be read or understood throws JobError.
std::optional<JobState> read_state(JobFiles& files, const std::string& path);
// Replaces the state durably; a failure throws JobError.
void write_state(JobFiles& files, const std::string& path, const JobState& state);

}  // namespace kelpix::job
