#include "host/posix/posix_background_work.h"

#include <pthread.h>
#include <signal.h>

#include <new>
#include <system_error>

namespace kelpix::host {

std::unique_ptr<PosixBackgroundWork> PosixBackgroundWork::start_thread() {
  try {
    return std::make_unique<PosixBackgroundWork>();
  } catch (const std::system_error&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

constexpr std::size_t kStackBytes = 256 * 1024;

}  // namespace

PosixBackgroundWork::PosixBackgroundWork() {
  // The thread inherits the mask it is started with: blocked from its first
  // instruction, no signal can pick it to be delivered to.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStackBytes);
  const int error = pthread_create(&thread_, &attributes, serve_thread, this);
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
}

void* PosixBackgroundWork::serve_thread(void* work) {
  static_cast<PosixBackgroundWork*>(work)->serve();
  return nullptr;
}

PosixBackgroundWork::~PosixBackgroundWork() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    ending_ = true;
  }
  changed_.notify_all();
  pthread_join(thread_, nullptr);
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

bool PosixBackgroundWork::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return !busy_; });
}

bool PosixBackgroundWork::finished() { return !running_.load(std::memory_order_acquire); }

void PosixBackgroundWork::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || ending_; });
    if (!busy_) return;
    std::function<void()> job = std::move(job_);
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    busy_ = false;
    running_.store(false, std::memory_order_release);
    changed_.notify_all();
  }
}

}  // namespace kelpix::host
