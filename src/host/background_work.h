// Work that the disk hands to a thread of its own, so the run goes on while
// the system takes the bytes: handing a gigabyte log's 300 MB of posts to the
// system in the run's own thread kept it from scanning for a fifth of its
// time. One job at a time; the disk waits for a job before it starts the
// next and before anything else is done to the file the job writes.
#pragma once

#include <functional>

namespace kelpix::host {

class BackgroundWork {
 public:
  virtual ~BackgroundWork() = default;

  // Runs the job away from the caller. The job started before it has
  // finished: the caller waited for it.
  virtual void start(std::function<void()> job) = 0;
  // Returns once the job started last has finished; what it touched is the
  // caller's again.
  virtual void wait() = 0;
  // Whether the job started last has finished, without waiting for it.
  virtual bool finished() = 0;
};

}  // namespace kelpix::host
