#include "job/log_continuation.h"

#include <algorithm>

namespace kelpix::job {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

namespace {

LogNow log_now(JobFiles& files, const JobState& state, const std::string& log_path) {
  const Answer<FileIdentity> identity = files.identity_of(log_path);
  if (identity.outcome == Outcome::not_found) return {};
  if (!identity.done()) throw JobError(log_path, files.last_failure_reason());
  return {identity.value, fingerprint_of(files, log_path, state.boundary.offset)};
}

}  // namespace

Continuation find_continuation(JobFiles& files, const JobState& state,
                               const std::string& log_path) {
  const LogNow now = log_now(files, state, log_path);
  // The usual case reads nothing more.
  if (is_same_log(state, now)) return {LogVerdict::go_on, {}};
  const std::string folder = folder_of(log_path);
  Answer<std::vector<FolderEntry>> entries = files.folder_entries(folder);
  if (!entries.done()) throw JobError(folder, files.last_failure_reason());
  // In name order, so that the same folder always gives the same answer.
  std::ranges::sort(entries.value, {}, &FolderEntry::path);
  return decide_continuation(state, now, entries.value,
                             [&](const FolderEntry& entry) -> std::optional<Fingerprint> {
                               // A file of the folder that cannot be read (another program's, or
                               // gone since the folder was listed) is not the old log.
                               try {
                                 return fingerprint_of(files, entry.path, state.boundary.offset);
                               } catch (const JobError&) {
                                 return std::nullopt;
                               }
                             });
}

}  // namespace kelpix::job
