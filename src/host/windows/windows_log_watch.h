// The Windows system's watch on a followed log: a change notification on
// the log's folder (a file's size or last write changed, a name made,
// changed or removed). The system tells of a file's new size only once its
// cached writes reach the disk, which may be seconds after a write, so the
// watch never counts as notifying every change: the followed run also looks
// every second, and a notification wakes it sooner. Where the notification
// cannot be had, the look every second is all there is. An interruption
// ends a sleep at once through the event that the console control handler
// sets.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "host/process.h"
#include "io/growth_wait.h"

namespace kelpix::host {

class WindowsLogWatch final : public io::LogWatch {
 public:
  // A watch on the log at `path` (a path as the system takes it) that the
  // process's interruption ends.
  explicit WindowsLogWatch(const std::wstring& path);
  // One that `interruption` (non-zero once pending) ends, its event
  // `interruption_event` (a HANDLE) set once it is.
  WindowsLogWatch(const std::wstring& path, const PendingInterruption& interruption,
                  void* interruption_event);
  ~WindowsLogWatch() override;
  WindowsLogWatch(const WindowsLogWatch&) = delete;
  WindowsLogWatch& operator=(const WindowsLogWatch&) = delete;

  bool notifies() override { return false; }
  bool interrupted() override { return interruption_.load() != 0; }
  io::Wake sleep(std::optional<std::chrono::milliseconds> at_most,
                 const std::function<void()>& before_sleeping) override;

 private:
  const PendingInterruption& interruption_;
  void* interruption_event_;
  void* folder_changes_;  // INVALID_HANDLE_VALUE when there is none
};

}  // namespace kelpix::host
