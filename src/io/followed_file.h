// What the engine keeps of a regular file that a run follows: the host's
// watch on it, which file its path names now, the file it was when it was
// followed, the last bytes read of it, and how its end came. The wait
// itself is growth_wait.h's; the loop that serves the file's bytes and
// waits at its end is OpenFiles::serve_followed.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "host/disk.h"
#include "io/growth_wait.h"

namespace kelpix::io {

// How a followed file's last wait at its end came out.
enum class FollowedEnd {
  // Not yet at its end, or it grew there: a read at the end waits again.
  kOpen,
  // Its path names another file, or it was cut: what was read of it is all
  // there is.
  kReplaced,
  // The run was interrupted there, which a followed run takes as the end of
  // its input.
  kInterrupted,
};

class FollowedFile {
 public:
  // Which file the followed file's path names now; none when it names none.
  using NamedNow = std::function<std::optional<host::FileIdentity>()>;

  // `identity`: the file's own as it is followed (none: the system does not
  // say, and the file is never seen as replaced).
  // `quiet_before_final`: see kQuietBeforeFinal.
  FollowedFile(std::unique_ptr<LogWatch> watch, NamedNow named_now,
               std::optional<host::FileIdentity> identity,
               std::chrono::milliseconds quiet_before_final = kQuietBeforeFinal)
      : watch_(std::move(watch)),
        named_now_(std::move(named_now)),
        identity_(identity),
        quiet_before_final_(quiet_before_final) {}

  LogWatch& watch() { return *watch_; }
  const NamedNow& named_now() const { return named_now_; }
  const std::optional<host::FileIdentity>& identity() const { return identity_; }
  std::chrono::milliseconds quiet_before_final() const { return quiet_before_final_; }

  // Once the file's path named another file, the file cut, or the run
  // interrupted, the end is where the file ends: a read there again (the
  // run went back to read its last part once more) returns at once instead
  // of waiting on a path that may name nothing now.
  bool end_is_final() const { return end_ != FollowedEnd::kOpen; }
  FollowedEnd end() const { return end_; }
  void came_to_its_end(FollowedEnd end) { end_ = end; }

  // The bytes just read, the last of which the next wait checks the file
  // still holds.
  void remember_read(std::span<const char> bytes);
  // What was read last lies elsewhere now (the position moved).
  void forget_read() { last_read_size_ = 0; }
  std::span<const char> last_bytes_read() const {
    return std::span<const char>(last_read_.data(), last_read_size_);
  }

 private:
  std::unique_ptr<LogWatch> watch_;
  NamedNow named_now_;
  std::optional<host::FileIdentity> identity_;
  std::chrono::milliseconds quiet_before_final_;
  FollowedEnd end_ = FollowedEnd::kOpen;
  // Enough to tell a file cut and written again past the length read from
  // one that only grew: a line of a log is rarely the same as the one
  // written there before it.
  std::array<char, 64> last_read_{};
  std::size_t last_read_size_ = 0;
};

// What the host does around the wait of a followed file.
struct FollowedWaitHooks {
  // Runs before the wait sleeps (the run brings its screen and its output
  // up to date).
  std::function<void()> before_waiting;
  // The run's interruption is taken as the end of its input (the host's
  // process forgets it, and a second ends the process at once); none where
  // the interruption is not the process's own.
  std::function<void()> take_interruption_as_the_end;
};

}  // namespace kelpix::io
