// The POSIX system's watch on a followed log. On Linux the system tells of
// changes through inotify: one watch on the log (written, closed after
// writing, its attributes or links changed, moved, deleted) and one on its
// folder (a file made or moved in under the log's name). Where those
// cannot be had or cannot be trusted (no inotify, the watches refused, a
// network file system, whose other machines' writes raise nothing here, a
// log named through a symbolic link, notifications lost), the followed run
// looks every second; the notifications that do come still wake it at once.
// An interruption ends a sleep at once: the interruption signals are let
// through only inside the system's wait (ppoll), as every wait of this host
// does.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "io/growth_wait.h"

namespace kelpix::host {

class PosixLogWatch final : public io::LogWatch {
 public:
  enum class Notifications {
    kAsTheSystemGives,
    // None are asked for, as on a system that has none: the wait looks
    // every second.
    kRefused,
  };

  // A watch on the log at `path` (a path of this system) and on its folder.
  explicit PosixLogWatch(const std::string& path,
                         Notifications notifications = Notifications::kAsTheSystemGives);
  ~PosixLogWatch() override;
  PosixLogWatch(const PosixLogWatch&) = delete;
  PosixLogWatch& operator=(const PosixLogWatch&) = delete;

  bool notifies() override { return trusted_; }
  bool interrupted() override;
  io::Wake sleep(std::optional<std::chrono::milliseconds> at_most,
                 const std::function<void()>& before_sleeping) override;

 private:
  // Reads every event queued; whether one of them concerns the log.
  bool take_events();

  std::string name_;  // the log's name in its folder
  int notifications_ = -1;
  int log_watch_ = -1;
  int folder_watch_ = -1;
  bool trusted_ = false;
};

}  // namespace kelpix::host
