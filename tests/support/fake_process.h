// A process for tests: the start-up figures are set by the test, standard
// output (a fake terminal) is recorded, and the key wait and the
// interruptions are under its control.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/process.h"
#include "support/terminal_fake.h"

namespace kelpix::fakes {

class FakeProcess final : public host::Process {
 public:
  FakeProcess() { standard_output.is_terminal = false; }

  host::HostVersion host_version{5, 0};
  host::MemoryCheck memory = host::MemoryCheck::kEnough;
  std::string line;
  bool input_is_console = false;
  // Standard output as the frame writes it; the key wait leaves "<key>" in it.
  testing::FakeTerminal standard_output;
  bool& output_is_console = standard_output.is_terminal;
  // Everything written to standard output.
  std::string& output = standard_output.written;
  int key_waits = 0;
  bool interruptions_caught = false;
  // Set by the test (or by a statement) to simulate a signal.
  host::PendingInterruption pending_signal{0};
  // Runs during the key wait, e.g. to let a signal arrive there.
  std::function<void()> while_awaiting_key;
  // Everything written to standard error.
  std::string standard_error;

  host::HostVersion version() override { return host_version; }
  host::MemoryCheck check_memory() override { return memory; }
  std::string command_line() override { return line; }
  void catch_interruptions() override { interruptions_caught = true; }
  const host::PendingInterruption& pending_interruption() override { return pending_signal; }
  // As on POSIX: 128 plus the signal's number.
  int interrupted_exit_status(int number) override { return 128 + number; }
  void take_interruption_as_the_end() override { pending_signal.store(0); }
  bool standard_input_is_console() override { return input_is_console; }
  void await_key() override;
  void write_standard_error(std::string_view bytes) override { standard_error += bytes; }
};

}  // namespace kelpix::fakes
