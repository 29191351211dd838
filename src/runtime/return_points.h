// Subroutine call and return, with the stack of the return points that are
// still pending.
#pragma once

#include <cstddef>

namespace kelpix::runtime {

class ReturnPoints {
 public:
  // The run-time services' reserve: deeper calls find the stack space used up.
  static constexpr std::size_t kDepthLimit = 64;

  explicit ReturnPoints(std::size_t depth_limit = kDepthLimit) : depth_limit_(depth_limit) {}

  // Calls a subroutine: pushes the return point (the caller's next statement)
  // and runs `body`, whose end is the subroutine's return. The body runs its
  // statements through the error trap, so a trapped error resumes inside it
  // and the return still goes back to the caller. Throws FatalError "Out of
  // stack space" when the depth limit is reached.
  template <class Body>
  void call(Body&& body) {
    enter();
    body();
    return_to_caller();
  }

  // Pops the latest return point; error 3 when no call is pending.
  void return_to_caller();

  std::size_t pending() const { return pending_; }

 private:
  void enter();

  std::size_t depth_limit_;
  std::size_t pending_ = 0;
};

}  // namespace kelpix::runtime
