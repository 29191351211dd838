// Where a resumed run goes on in the log. The log is the same when its path
// still names the file of the recorded identity and that file's bytes
// before the offset still give the recorded fingerprint. Otherwise it was
// rotated or rewritten: the old log is looked for in the log's folder, by
// its identity (renamed) or else by its fingerprint (copied, then the log
// cut back), and finished from the offset to its end, which is final, before
// the log is read from its start. When no old log is found its rest is
// lost, and the run says so.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "job/fingerprint.h"
#include "job/job_files.h"
#include "job/job_state.h"

namespace kelpix::job {

// What the log's path names now.
struct LogNow {
  // Nothing when it names no file.
  std::optional<FileIdentity> identity;
  // Of its bytes before the state's offset; nothing when it is shorter.
  std::optional<Fingerprint> fingerprint;
};

enum class LogVerdict {
  // The same log: read it from the state's offset.
  go_on,
  // Finish old_log from the state's offset to its end, then read the log
  // from its start.
  finish_old_log,
  // The rest of the earlier log was not found: read the log from its start.
  rest_not_found,
};

struct Continuation {
  LogVerdict verdict = LogVerdict::go_on;
  std::string old_log;
  friend bool operator==(const Continuation&, const Continuation&) = default;
};

// Whether the path names the recorded log, its bytes before the offset
// unchanged.
inline bool is_same_log(const JobState& state, const LogNow& now) {
  return now.identity == state.log_identity && now.fingerprint == state.log_fingerprint;
}

// The folder that holds a path: "." for a bare name.
std::string folder_of(const std::string& path);

// The decision on what was found, without reading anything. `entries` are
// the log's folder's; `fingerprint_of_entry` gives an entry's fingerprint
// before the state's offset (nothing when it is shorter) and is asked only
// when the log's path names another file now.
template <typename FingerprintOfEntry>
Continuation decide_continuation(const JobState& state, const LogNow& now,
                                 const std::vector<FolderEntry>& entries,
                                 FingerprintOfEntry&& fingerprint_of_entry);

// The same, with what it needs read through `files`. A failure to read the
// log's folder or a candidate throws JobError.
Continuation find_continuation(JobFiles& files, const JobState& state, const std::string& log_path);

// ---- Implementation ----------------------------------------------------

template <typename FingerprintOfEntry>
Continuation decide_continuation(const JobState& state, const LogNow& now,
                                 const std::vector<FolderEntry>& entries,
                                 FingerprintOfEntry&& fingerprint_of_entry) {
  if (is_same_log(state, now)) return {LogVerdict::go_on, {}};
  const bool same_bytes = now.fingerprint == state.log_fingerprint;
  // The file that the path names now is never an old copy of itself.
  const auto other = [&](const FolderEntry& entry) { return entry.identity != now.identity; };
  // The system gives a freed identity to the next file made, so a file that
  // holds it now (the state's own temporary file, a file made since the old
  // log was deleted) is the old log only when it still holds the bytes that
  // were read; a fingerprint of no bytes fits every file.
  const auto holds_what_was_read = [&](const FolderEntry& entry) {
    return state.boundary.offset == 0 ||
           (entry.length >= state.boundary.offset &&
            fingerprint_of_entry(entry) == std::optional(state.log_fingerprint));
  };
  for (const FolderEntry& entry : entries) {
    if (other(entry) && entry.identity == state.log_identity && holds_what_was_read(entry)) {
      return {LogVerdict::finish_old_log, entry.path};
    }
  }
  // A log copied or restored whole (a new identity, the same bytes): reading
  // it from the start again would write its posts twice.
  if (now.identity && same_bytes) return {LogVerdict::go_on, {}};
  // A fingerprint of no bytes fits every file: with nothing read yet,
  // nothing tells the old log.
  if (state.boundary.offset > 0) {
    for (const FolderEntry& entry : entries) {
      if (other(entry) && entry.length >= state.boundary.offset &&
          fingerprint_of_entry(entry) == std::optional(state.log_fingerprint)) {
        return {LogVerdict::finish_old_log, entry.path};
      }
    }
  }
  return {LogVerdict::rest_not_found, {}};
}

}  // namespace kelpix::job
