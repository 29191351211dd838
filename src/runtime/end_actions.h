// Actions registered before the main routine starts and run at its end (and
// after a fatal error report), in the order of registration.
#pragma once

#include <functional>
#include <vector>

namespace kelpix::runtime {

class EndActions {
 public:
  void add(std::function<void()> action) { actions_.push_back(std::move(action)); }
  // Runs every action once; later calls run nothing more.
  void run_all();

 private:
  std::vector<std::function<void()>> actions_;
};

}  // namespace kelpix::runtime
