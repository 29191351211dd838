/*
 * Counts and marks the key wait before running the test's hook.
 */
#include "support/fake_process.h"

namespace kelpix::fakes {

void FakeProcess::await_key() {
  ++key_waits;
  output += "<key>";
  if (while_awaiting_key) while_awaiting_key();
}

}  // namespace kelpix::fakes
