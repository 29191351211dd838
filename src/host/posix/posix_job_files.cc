// The files of a resumable job on a POSIX system: device and inode for a
// file's identity, pread for bytes at an offset, and a durable replace that
// writes a temporary file beside the old one, flushes it, renames it over
// the old one and flushes the folder, so that a crash at any moment leaves
// one of the two whole.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/job_files_host.h"
#include "host/posix/posix_system_calls.h"

namespace kelpix::host {
namespace {

using job::Answer;
using job::FileIdentity;
using job::OpenFile;
using job::Outcome;

// An OpenFile here is the plain descriptor, cast both ways. The class keeps no list of those it
// hands out, so whoever calls open_to_read must also call close.
class PosixJobFiles final : public job::JobFiles {
 public:
  Answer<FileIdentity> identity_of(const std::string& path) override {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return failure<FileIdentity>();
    return {Outcome::done, identity(status)};
  }
  Answer<FileIdentity> identity_of(OpenFile file) override {
    struct stat status {};
    if (::fstat(static_cast<int>(file), &status) != 0) return failure<FileIdentity>();
    return {Outcome::done, identity(status)};
  }
  Answer<std::uint64_t> length_of(const std::string& path) override {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return failure<std::uint64_t>();
    return {Outcome::done, static_cast<std::uint64_t>(status.st_size)};
  }
  Answer<std::uint64_t> length_of(OpenFile file) override {
    struct stat status {};
    if (::fstat(static_cast<int>(file), &status) != 0) return failure<std::uint64_t>();
    return {Outcome::done, static_cast<std::uint64_t>(status.st_size)};
  }
  // Opens the file for this one read and leaves the reading to the overload below; a failed open
  // passes on its own outcome with a count of 0.
  Answer<std::size_t> read_at(const std::string& path, std::uint64_t offset,
                              std::span<char> into) override {
    const Answer<OpenFile> opened = open_to_read(path);
    if (!opened.done()) return {opened.outcome, 0};
    const Answer<std::size_t> read = read_at(opened.value, offset, into);
    // The close may overwrite errno, so the read's own value is put back after it.
    const int saved = errno;
    close(opened.value);
    errno = saved;
    return read;
  }
  // Fills the buffer across short reads, so a count below its size means the end of the file was
  // met. With 100 bytes in the file, offset 90 and room for 20, the first pread gives 10, the next
  // gives 0, and the answer is done with 10. The descriptor's own position is not moved.
  Answer<std::size_t> read_at(OpenFile file, std::uint64_t offset, std::span<char> into) override {
    std::size_t got = 0;
    while (got < into.size()) {
      const ssize_t read = ::pread(static_cast<int>(file), into.data() + got, into.size() - got,
                                   static_cast<off_t>(offset + got));
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) return failure<std::size_t>();
      if (read == 0) break;
      got += static_cast<std::size_t>(read);
    }
    return {Outcome::done, got};
  }
  Answer<std::vector<job::FolderEntry>> folder_entries(const std::string& folder) override {
    DIR* const directory = ::opendir(folder.c_str());
    if (directory == nullptr) return failure<std::vector<job::FolderEntry>>();
    std::vector<job::FolderEntry> entries;
    while (const dirent* entry = ::readdir(directory)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Entries of the current folder keep their bare names, "a.log" and not "./a.log".
      const std::string path = folder == "." ? name : join(folder, name);
      struct stat status {};
      // An entry that went away meanwhile, or that is not a regular file, is
      // no old log.
      if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
      entries.push_back({path, identity(status), static_cast<std::uint64_t>(status.st_size)});
    }
    ::closedir(directory);
    return {Outcome::done, std::move(entries)};
  }
  // The order of steps carries the guarantee: write, flush, close, rename, flush the folder. Up to
  // the rename the old file is untouched, and a failure there removes the temporary one.
  Outcome replace_durably(const std::string& path, std::string_view contents) override {
    // Beside the target, because a rename cannot cross file systems. O_TRUNC below clears what a
    // run that crashed may have left under this name.
    const std::string temporary = path + ".new";
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return failed();
    // The contents must be on disk before the rename, or a crash could leave the final name on a
    // file whose bytes never arrived.
    const bool written = write_all(file, contents) && flush(file);
    const int saved = errno;
    const bool closed = ::close(file) == 0;
    if (!written || !closed) {
      // The first failure is the one to tell: a failed write or flush gets its errno back over
      // whatever the close left. When only the close failed, its own errno stands.
      if (!written) errno = saved;
      reason_ = std::strerror(errno);
      ::unlink(temporary.c_str());
      return Outcome::failed;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      reason_ = std::strerror(errno);
      ::unlink(temporary.c_str());
      return Outcome::failed;
    }
    // The rename itself is kept only once the folder that holds it is.
    const std::string folder = folder_of(path);
    // From here on a failed answer no longer means the old contents are in place: the new ones
    // already stand under the path, only their survival of a crash is unconfirmed.
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return failed();
    const bool folder_kept = flush(directory);
    const int folder_errno = errno;
    ::close(directory);
    if (!folder_kept) {
      errno = folder_errno;
      return failed();
    }
    return Outcome::done;
  }
  Answer<OpenFile> open_to_read(const std::string& path) override {
    int file = -1;
    do {
      file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (file < 0 && errno == EINTR);
    if (file < 0) return failure<OpenFile>();
    return {Outcome::done, static_cast<OpenFile>(file)};
  }
  void close(OpenFile file) override { ::close(static_cast<int>(file)); }
  std::string last_failure_reason() override { return reason_; }

 private:
  // The host:: is needed, since the class's own identity_of overloads would hide the free
  // function.
  static FileIdentity identity(const struct stat& status) {
    const host::FileIdentity file = host::identity_of(status);
    return {file.device, file.inode};
  }
  static std::string join(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
  }
  // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened
  // as a folder name.
  static std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
  }
  // A write may take only part of the bytes; the view shrinks by what was taken until nothing is
  // left. Empty contents succeed without a call.
  static bool write_all(int file, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(file, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        // A write that returns 0 sets no errno, so one is supplied for the reason text.
        if (written == 0) errno = ENOSPC;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }
  static bool flush(int file) {
    while (::fsync(file) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }
  // The answer of a call that failed: not_found when the path names no
  // file, the system's words kept for last_failure_reason.
  template <typename Value>
  Answer<Value> failure() {
    // Reads errno, so it must run before any other call can change it. The value returned is only
    // a default and must not be used unless the outcome is done.
    const Outcome outcome = errno == ENOENT || errno == ENOTDIR ? Outcome::not_found : failed();
    reason_ = std::strerror(errno);
    return {outcome, Value{}};
  }
  Outcome failed() {
    reason_ = std::strerror(errno);
    return Outcome::failed;
  }

  // Holds the text of the latest failure; a later success does not clear it, so it has meaning
  // only right after a call that did not succeed.
  std::string reason_;
};

}  // namespace

std::unique_ptr<job::JobFiles> open_job_files() { return std::make_unique<PosixJobFiles>(); }

}  // namespace kelpix::host
