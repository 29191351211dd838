#include "support/fake_process.h"

namespace kelpix::fakes {

void FakeProcess::write_standard_output(std::string_view bytes) { output.append(bytes); }

void FakeProcess::await_key() {
  ++key_waits;
  output += "<key>";
  if (while_awaiting_key) while_awaiting_key();
}

}  // namespace kelpix::fakes
