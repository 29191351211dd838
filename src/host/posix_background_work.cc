/*
 * Runs one job at a time on a single long-lived thread. start() stores a job under the mutex and
 * wakes serve(), which runs it unlocked and then clears busy_; start(), wait() and the destructor
 * block while busy_ is set.
 */
#include "host/posix_background_work.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace kelpix::host {

std::unique_ptr<BackgroundWork> PosixBackgroundWork::start_thread() {
  try {
    return std::make_unique<PosixBackgroundWork>();
  } catch (const std::system_error&) {
    return nullptr;
  }
}

PosixBackgroundWork::PosixBackgroundWork() {
  // The thread inherits the mask it is started with: blocked from its first
  // instruction, no signal can pick it to be delivered to.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    thread_ = std::thread([this] { serve(); });
  } catch (...) {
    // A failed start must not leave the calling thread with its signals blocked.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

PosixBackgroundWork::~PosixBackgroundWork() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void PosixBackgroundWork::start(std::function<void()> job) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    job_ = std::move(job);
    busy_ = true;
    running_.store(true, std::memory_order_relaxed);
  }
  changed_.notify_all();
}

void PosixBackgroundWork::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
}

// Takes no lock; the acquire pairs with the release in serve(), so a caller that sees true also
// sees what the job wrote.
bool PosixBackgroundWork::finished() { return !running_.load(std::memory_order_acquire); }

void PosixBackgroundWork::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || ending_; });
    if (!busy_) return;
    std::function<void()> job = std::move(job_);
    lock.unlock();
    job();
    // Destroys the job's captures before busy_ falls, so none is still alive when wait() returns.
    job = nullptr;
    lock.lock();
    busy_ = false;
    running_.store(false, std::memory_order_release);
    changed_.notify_all();
  }
}

}  // namespace kelpix::host
