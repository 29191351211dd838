// State lent to a worker's job: the job has it until it is settled, and the
// owner cannot reach it meanwhile.
#include "io/worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/thread_worker.h"

namespace kelpix::io {
namespace {

TEST(WorkerOwned, TheJobHasTheValueUntilItIsSettled) {
  testing::ThreadWorker worker;
  WorkerOwned<std::string> owned;
  owned.mine() = "handed";
  // Written on the worker's thread without a lock of its own, so the test reads it only after
  // settle() has waited for the job.
  std::thread::id ran_on;
  owned.lend(&worker, [&ran_on](std::string& value) {
    ran_on = std::this_thread::get_id();
    value += " over";
  });
  // Holds even if the job has already run: the value counts as lent until the owner settles it,
  // not until the job ends.
  EXPECT_TRUE(owned.lent());
  EXPECT_TRUE(owned.settle(&worker));
  EXPECT_FALSE(owned.lent());
  EXPECT_EQ(owned.mine(), "handed over");
  EXPECT_EQ(ran_on, worker.id());
  EXPECT_FALSE(owned.settle(&worker)) << "nothing more to settle";
}

TEST(WorkerOwned, WithoutAWorkerTheJobRunsAtOnce) {
  WorkerOwned<int> owned;
  // With a null worker, lend() runs the job before it returns, so mine() can be read with no
  // settle() between.
  owned.lend(nullptr, [](int& value) { value = 7; });
  EXPECT_FALSE(owned.lent());
  EXPECT_EQ(owned.mine(), 7);
}

TEST(WorkerOwnedDeathTest, TheOwnerCannotReachALentValue) {
  // The child process runs the test binary afresh instead of only forking, which matters because
  // the statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The steps after mine() are reached only if it returns: they let the job end, so the test then
  // fails instead of hanging.
  EXPECT_DEATH(
      {
        testing::ThreadWorker worker;
        WorkerOwned<int> owned;
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        owned.lend(&worker, [&](int&) {
          std::unique_lock lock(mutex);
          // Keeps the job running while mine() is called; the predicate also covers a release that
          // comes before this wait begins.
          released.wait(lock, [&] { return release; });
        });
        const int value = owned.mine();
        {
          std::lock_guard lock(mutex);
          release = true;
        }
        released.notify_all();
        owned.settle(&worker);
        EXPECT_EQ(value, 0);
      },
      "");
}

}  // namespace
}  // namespace kelpix::io
