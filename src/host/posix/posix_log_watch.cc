#include "host/posix/posix_log_watch.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/inotify.h>
#include <sys/vfs.h>
#endif

#include "host/posix/posix_signals.h"

namespace kelpix::host {
namespace {

struct PathParts {
  std::string folder;
  std::string name;
};

PathParts parts_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool is_symbolic_link(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

#if defined(__linux__)

// The file systems whose files other machines write: their writes raise no
// notification here (statfs(2)'s f_type values).
bool written_from_elsewhere(const std::string& folder) {
  struct statfs system {};
  if (::statfs(folder.c_str(), &system) != 0) return true;
  constexpr std::array<std::uint32_t, 12> kShared{
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x65735546,  // FUSE (sshfs and the like)
      0x00C36400,  // Ceph
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x73757245,  // Coda
      0x01021997,  // 9P
      0x7461636F,  // OCFS2
      0x01161970,  // GFS2
  };
  const auto type = static_cast<std::uint32_t>(system.f_type);
  for (const std::uint32_t shared : kShared) {
    if (type == shared) return true;
  }
  return false;
}

// What the log's own watch is told: a write, the close after one, a cut or
// a change of its links (a delete shows as one while the run holds it
// open), and a move or delete of the file itself.
constexpr std::uint32_t kLogEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
// What the folder's is told: a file made, or moved in, under some name;
// and the folder itself moved or deleted, after which the path is another
// folder's and the watch no longer covers it.
constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

#endif

}  // namespace

PosixLogWatch::PosixLogWatch(const std::string& path, Notifications notifications) {
  const PathParts parts = parts_of(path);
  name_ = parts.name;
#if defined(__linux__)
  if (notifications == Notifications::kRefused) return;
  notifications_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notifications_ < 0) return;
  log_watch_ = ::inotify_add_watch(notifications_, path.c_str(), kLogEvents);
  folder_watch_ = ::inotify_add_watch(notifications_, parts.folder.c_str(), kFolderEvents);
  // A log named through a link is replaced where the link points, which
  // the folder's watch does not see.
  trusted_ = log_watch_ >= 0 && folder_watch_ >= 0 && !is_symbolic_link(path) &&
             !written_from_elsewhere(parts.folder);
#else
  (void)notifications;
  (void)is_symbolic_link;
#endif
}

PosixLogWatch::~PosixLogWatch() {
  if (notifications_ >= 0) ::close(notifications_);
}

bool PosixLogWatch::interrupted() { return interruption_pending(); }

io::Wake PosixLogWatch::sleep(std::optional<std::chrono::milliseconds> at_most,
                              const std::function<void()>& before_sleeping) {
  const auto deadline =
      std::chrono::steady_clock::now() + at_most.value_or(std::chrono::milliseconds(0));
  for (;;) {
    std::optional<std::chrono::milliseconds> left;
    if (at_most) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left->count() < 0) left = std::chrono::milliseconds(0);
    }
    switch (wait_for_readiness(notifications_, POLLIN, left, before_sleeping)) {
      case Readiness::kInterrupted:
        return io::Wake::kInterrupted;
      case Readiness::kTimedOut:
        return io::Wake::kLookTime;
      case Readiness::kReady:
        // Events of other files in the folder are slept through.
        if (take_events()) return io::Wake::kNotified;
        break;
    }
  }
}

bool PosixLogWatch::take_events() {
#if defined(__linux__)
  bool concerns_the_log = false;
  alignas(inotify_event) std::array<char, 4096> events{};
  for (;;) {
    const ssize_t count = ::read(notifications_, events.data(), events.size());
    if (count <= 0) {
      // Drained (EAGAIN), or interrupted: what is still queued wakes the
      // next sleep. Any other failure is a watch that can no longer be
      // trusted.
      if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
        trusted_ = false;
        concerns_the_log = true;
      }
      return concerns_the_log;
    }
    for (ssize_t at = 0; at < count;) {
      inotify_event event{};
      std::memcpy(&event, events.data() + at, sizeof event);
      const char* name = events.data() + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        // Events were lost: a look covers them.
        concerns_the_log = true;
      } else if (event.wd == log_watch_) {
        concerns_the_log = true;
        if ((event.mask & (IN_IGNORED | IN_UNMOUNT)) != 0) trusted_ = false;
      } else if (event.wd == folder_watch_) {
        if ((event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
          trusted_ = false;
          concerns_the_log = true;
        } else if (event.len > 0 && name_ == name) {
          concerns_the_log = true;
        }
      }
    }
  }
#else
  return false;
#endif
}

}  // namespace kelpix::host
