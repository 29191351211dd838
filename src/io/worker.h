// The engine's worker: one thread that runs one job at a time beside the
// run (the host starts it, as only the host may set up a thread's signal
// mask and stack), and what a job may touch while it runs.
#pragma once

#include <exception>
#include <functional>
#include <utility>

namespace kelpix::io {

class Worker {
 public:
  virtual ~Worker() = default;

  // Runs the job away from the caller. The job started before it has
  // finished: the caller waited for it.
  virtual void start(std::function<void()> job) = 0;
  // Returns once the job started last has finished; what it touched is the
  // caller's again.
  virtual void wait() = 0;
  // Whether the job started last has finished, without waiting for it.
  virtual bool finished() = 0;
};

// State that the owner's thread and a worker's job take turns at: the owner
// reaches it through mine() only while no job holds it; lend() hands it to
// a job, and settle() waits for the job and takes it back. Between the two
// only the job, which is given the value, can reach it.
template <class T>
class WorkerOwned {
 public:
  // The value, on the owner's thread; never while it is lent.
  T& mine() {
    if (lent_) std::terminate();
    return value_;
  }
  const T& mine() const {
    if (lent_) std::terminate();
    return value_;
  }
  bool lent() const { return lent_; }

  // `job(value)` runs on `worker`, or here at once when there is none (the
  // value is then settled already when this returns).
  template <class Job>
  void lend(Worker* worker, Job job) {
    if (worker == nullptr) {
      job(value_);
      return;
    }
    lent_ = true;
    worker->start([this, job = std::move(job)]() mutable { job(value_); });
  }
  // Waits for the job the value was lent to and takes it back; false when
  // it was not lent.
  bool settle(Worker* worker) {
    if (!lent_) return false;
    worker->wait();
    lent_ = false;
    return true;
  }

 private:
  T value_{};
  bool lent_ = false;
};

}  // namespace kelpix::io
