// The wait of a run that follows a live log: at the log's end it sleeps
// until the log grows past what was read, its path names another file (a
// rename, or a delete and a create), or it was cut shorter (copytruncate);
// an interruption of the run ends it at once. The system tells of changes
// through a watch (`LogWatch`); where it cannot, the wait looks again every
// second, and otherwise it costs nothing while the log is quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "host/disk.h"
#include "io/file_calls.h"

namespace kelpix::io {

// How often the wait looks at a log whose changes the system does not tell
// of (a network file system, where another machine's writes raise no
// notification here): short beside the wait for a post a person notices,
// and costing a look of two system calls a second.
inline constexpr std::chrono::milliseconds kLookAgainEvery{1000};

// What ended one sleep of a watch.
enum class Wake {
  kNotified,     // the system told of a change to the log or its folder
  kLookTime,     // the time given to the sleep passed
  kInterrupted,  // an interruption of the run is pending
};

// The system's part of the wait: a watch on one log and on its folder,
// made by the host when the log is opened to be followed.
class LogWatch {
 public:
  virtual ~LogWatch() = default;

  // Whether the system tells this watch of every change to the log (growth,
  // a cut, a new file at its path). A watch may stop trusting its
  // notifications (they were lost, the folder went away); from then on
  // the wait looks every kLookAgainEvery.
  virtual bool notifies() = 0;
  // Whether an interruption of the run is pending.
  virtual bool interrupted() = 0;
  // Sleeps until the system tells of a change, `at_most` passes (none: no
  // limit), or an interruption is pending. `before_sleeping` runs first
  // when the sleep would wait (the run brings its screen and its output up
  // to date), and again after any other signal that comes meanwhile. No
  // change or interruption that comes after the call begins is missed.
  virtual Wake sleep(std::optional<std::chrono::milliseconds> at_most,
                     const std::function<void()>& before_sleeping) = 0;
};

// A writer may go on appending to the log it holds open for a moment after
// a rotation has made the new log at its path (until it is told to open
// it again): the old log's end is final only once it has been quiet this
// long since its path named another file. The new log's first post waits
// that much longer, once a rotation.
inline constexpr std::chrono::milliseconds kQuietBeforeFinal{1000};

// The log as a followed run holds it.
struct FollowedLog {
  // The open log's own calls: its length, and its bytes.
  FileCalls& calls;
  // Which file the log's path names now; none when it names none.
  std::function<std::optional<host::FileIdentity>()> named_now;
  // The open log's identity; none when the system does not say, and then
  // the log is never seen as replaced.
  std::optional<host::FileIdentity> identity;
  // How much of the log has been read.
  std::uint64_t read_length = 0;
  // The bytes just before `read_length`, as they were read (any number,
  // none to skip the check): a log cut and written again past the length
  // read no longer holds them.
  std::span<const char> last_bytes_read;
  // See kQuietBeforeFinal.
  std::chrono::milliseconds quiet_before_final = kQuietBeforeFinal;
};

// What the wait found.
enum class LogChange {
  // The log is longer than what was read, and still holds what was read
  // there: read on. Said before kReplaced, so that a log that was
  // replaced is read to its end first.
  kGrown,
  // Its path names another file, and the log holds nothing past what was
  // read and has grown no more for kQuietBeforeFinal: what was read of it
  // is all there is (its end is final), and the file now at the path is
  // read from its start.
  kReplaced,
  // The log is shorter than what was read, or was cut and written again:
  // the bytes read are no longer there.
  kCut,
  kInterrupted,
  // The log's length or bytes cannot be had: the read that follows meets
  // the failure.
  kUnreadable,
};

struct GrowthWaitHooks {
  // Runs before each sleep that would wait (see LogWatch::sleep).
  std::function<void()> before_sleeping;
  // Told of every sleep that ended without an interruption, before the log
  // is looked at again.
  std::function<void(Wake)> woke;
  // The time now (none: the steady clock's).
  std::function<std::chrono::steady_clock::time_point()> now;
};

// Looks at the log, and sleeps on `watch` until there is something to say.
// A path that names no file (a log renamed or deleted whose successor is not
// there yet) is waited through: the log itself may still grow. An
// interruption pending as the wait begins ends it before any look.
LogChange wait_for_change(const FollowedLog& log, LogWatch& watch,
                          const GrowthWaitHooks& hooks = {});

}  // namespace kelpix::io
