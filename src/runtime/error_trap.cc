#include "runtime/error_trap.h"

namespace kelpix::runtime {

void ErrorTrap::handle(int number) {
  const bool trappable = number >= 1 && number <= 255 && !handling_;
  active_error_number_ = number;
  if (!trappable) throw FatalError{number};
  handling_ = true;
  // The handler's two statements: take the number, resume at the next statement.
  error_number_ = static_cast<float>(active_error_number_);
  active_error_number_ = 0;
  handling_ = false;
}

}  // namespace kelpix::runtime
