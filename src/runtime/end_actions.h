// Actions registered before the main routine starts and run at its end (and
// after a fatal error report), in the order of registration.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace kelpix::runtime {

class EndActions {
 public:
  void add(std::function<void()> action) { actions_.push_back(std::move(action)); }
  // Runs every action once; later calls run nothing more. An action that
  // throws ends the call with its error; the actions after it stay pending
  // and the next call runs them (the failing one is not run again).
  void run_all();

 private:
  std::vector<std::function<void()>> actions_;
  std::size_t next_ = 0;
};

}  // namespace kelpix::runtime
