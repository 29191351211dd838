/*
 * Keeps the return points as a bare count, tested before each change, so a throw leaves it
 * unchanged.
 */
#include "runtime/return_points.h"

#include "runtime/run_error.h"

namespace kelpix::runtime {

void ReturnPoints::enter() {
  if (pending_ >= depth_limit_) throw FatalError{kOutOfStackSpace};
  ++pending_;
}

void ReturnPoints::return_to_caller() {
  if (pending_ == 0) raise(kReturnWithoutCall);
  --pending_;
}

}  // namespace kelpix::runtime
