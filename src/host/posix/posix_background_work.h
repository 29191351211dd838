// The engine's worker on a POSIX host: one thread, started with every signal
// blocked, so the interruptions and the job-control signals still reach
// the run's own thread and its waits. Its stack is small (a job only hands
// bytes to the system), so it takes little of a limited address space.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "io/worker.h"

namespace kelpix::host {

class PosixBackgroundWork final : public io::Worker {
 public:
  // Nothing when the system gives no thread: the work is then done by the
  // caller, as it comes.
  static std::unique_ptr<PosixBackgroundWork> start_thread();

  PosixBackgroundWork();
  // Waits for the job under way, then ends the thread.
  ~PosixBackgroundWork() override;
  PosixBackgroundWork(const PosixBackgroundWork&) = delete;
  PosixBackgroundWork& operator=(const PosixBackgroundWork&) = delete;

  void start(std::function<void()> job) override;
  void wait() override;
  bool finished() override;
  // Waits at most `limit` for the job started last; whether it finished.
  bool wait_for(std::chrono::milliseconds limit);
  // The thread the jobs run on, for a signal meant for it alone.
  pthread_t thread() const { return thread_; }

 private:
  static void* serve_thread(void* work);
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool busy_ = false;
  // busy_, for a look without the lock.
  std::atomic<bool> running_{false};
  bool ending_ = false;
  pthread_t thread_{};
};

}  // namespace kelpix::host
