// The engine's worker on a thread of its own, as a host gives one, for the
// engine's tests.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "io/worker.h"

namespace kelpix::testing {

// Runs jobs one at a time on a single thread: job_ is non-empty from start() until the job has
// returned, and start(), wait() and the destructor block until it is empty.
class ThreadWorker final : public io::Worker {
 public:
  ThreadWorker() : thread_([this] { serve(); }) {}
  ~ThreadWorker() override {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !job_; });
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void start(std::function<void()> job) override {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !job_; });
      job_ = std::move(job);
    }
    changed_.notify_all();
  }
  void wait() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !job_; });
  }
  bool finished() override {
    std::unique_lock lock(mutex_);
    return !job_;
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return job_ || ending_; });
      if (!job_) return;
      // Unlocked so that finished() can answer during the job; job_ stays set, so no start()
      // replaces it meanwhile. A job that calls wait() on its own worker never returns.
      lock.unlock();
      job_();
      lock.lock();
      job_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool ending_ = false;
  // Declared last because serve() may use the members above as soon as the thread is constructed.
  std::thread thread_;
};

}  // namespace kelpix::testing
