// What a resumable job needs of the files below it: the identity and length
// of a file, bytes read at an offset, the entries of a folder, and a small
// file replaced durably. Paths are this system's own, as given. The layer
// below implements it over the system; the tests over memory.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelpix::job {

// A file's own identity, whatever its name: device and inode on POSIX,
// volume serial and file index on Windows. Two names with the same identity
// name one file, and a file keeps its identity when it is renamed.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class Outcome {
  done,
  // The path names no file (a folder on the way missing included).
  not_found,
  // Anything else: the system's words for it in last_failure_reason.
  failed,
};

template <typename Value>
struct Answer {
  Outcome outcome = Outcome::failed;
  Value value{};
  bool done() const { return outcome == Outcome::done; }
};

// A file that the run holds open, as the layer below names it: the output
// is asked about through the file the run writes, not through its path.
using OpenFile = std::intptr_t;

struct FolderEntry {
  // The folder's path joined to the entry's name.
  std::string path;
  FileIdentity identity;
  std::uint64_t length = 0;
};

class JobFiles {
 public:
  virtual ~JobFiles() = default;

  virtual Answer<FileIdentity> identity_of(const std::string& path) = 0;
  virtual Answer<FileIdentity> identity_of(OpenFile file) = 0;
  virtual Answer<std::uint64_t> length_of(const std::string& path) = 0;
  virtual Answer<std::uint64_t> length_of(OpenFile file) = 0;
  // Up to into.size() bytes at `offset`: fewer only where the file ends.
  virtual Answer<std::size_t> read_at(const std::string& path, std::uint64_t offset,
                                      std::span<char> into) = 0;
  virtual Answer<std::size_t> read_at(OpenFile file, std::uint64_t offset,
                                      std::span<char> into) = 0;
  // The regular files of a folder ("." for the working folder).
  virtual Answer<std::vector<FolderEntry>> folder_entries(const std::string& folder) = 0;
  // Puts `contents` in place of the file at `path` so that a crash at any
  // moment leaves the old file or the new one whole: written to a temporary
  // file beside it, flushed to the disk, renamed over it, and the folder
  // flushed.
  virtual Outcome replace_durably(const std::string& path, std::string_view contents) = 0;
  // A file held open to be read beside the run (the log and the output the
  // run has open, asked about through a handle of their own so that the
  // run's reading and writing is not disturbed); closed by close().
  virtual Answer<OpenFile> open_to_read(const std::string& /*path*/) { return {}; }
  virtual void close(OpenFile /*file*/) {}
  // The system's own words for why the last call that failed failed.
  virtual std::string last_failure_reason() = 0;
};

// A job file that could not be read, written or understood: its message
// names the file and the reason, "PATH: REASON".
class JobError : public std::runtime_error {
 public:
  JobError(const std::string& path, const std::string& reason)
      : std::runtime_error(path + ": " + reason), path_(path), reason_(reason) {}
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

}  // namespace kelpix::job
