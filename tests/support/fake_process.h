// A process for tests: the start-up figures are set by the test, standard
// output is recorded, and the key wait and signals are under its control.
#pragma once

#include <csignal>
#include <functional>
#include <string>

#include "host/process.h"

namespace kelpix::fakes {

class FakeProcess final : public host::Process {
 public:
  host::HostVersion host_version{5, 0};
  host::MemoryCheck memory = host::MemoryCheck::kEnough;
  bool input_is_console = false;
  bool output_is_console = false;
  // Everything written to standard output.
  std::string output;
  int key_waits = 0;
  bool interruptions_caught = false;
  // Set by the test (or by a statement) to simulate a signal.
  volatile std::sig_atomic_t pending_signal = 0;
  // Runs during the key wait, e.g. to let a signal arrive there.
  std::function<void()> while_awaiting_key;

  host::HostVersion version() override { return host_version; }
  host::MemoryCheck check_memory() override { return memory; }
  void catch_interruptions() override { interruptions_caught = true; }
  const volatile std::sig_atomic_t* pending_interruption() override { return &pending_signal; }
  bool standard_input_is_console() override { return input_is_console; }
  bool standard_output_is_console() override { return output_is_console; }
  void write_standard_output(std::string_view bytes) override;
  void await_key() override;
};

}  // namespace kelpix::fakes
