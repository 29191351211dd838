#include "runtime/end_actions.h"

namespace kelpix::runtime {

void EndActions::run_all() {
  // The index moves past an action before it runs, so an action that fails
  // is not run again and a later call goes on with the ones after it.
  while (next_ < actions_.size()) {
    auto& action = actions_[next_];
    ++next_;
    action();
  }
}

}  // namespace kelpix::runtime
